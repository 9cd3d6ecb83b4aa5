#pragma once

// The framework's one-byte truth type; members named in the stream-transport
// design (fSpecPTS, fIsDummySink) use it.
using Boolean = bool;
constexpr Boolean True = true;
constexpr Boolean False = false;
