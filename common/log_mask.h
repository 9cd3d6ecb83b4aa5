#pragma once

#include <string>

// A copy of a text fit for the log: the password of every URL's
// "user:password@" part is replaced by "***", so neither the console nor
// the log-server copy ever carries it. Handles JSON-escaped slashes
// ("rtsp:\/\/user:pw@host") and URLs inside KALVe items.
std::string MaskUrlCredentials(const std::string& text);
