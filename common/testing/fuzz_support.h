#pragma once

// Shared by the fuzz targets. A target runs the code it feeds inside a
// temporary root of its own (every box path lands there, the command
// runner only journals there) and removes it when the process ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace box::fuzzing {

// Ends the process with abort() (so libFuzzer keeps the input as a crash)
// when one input runs longer than `seconds`. libFuzzer's own time-out is
// not heard in a process whose code under test runs threads of its own:
// its alarm can land on one of them and be ignored.
class InputWatch {
public:
    explicit InputWatch(unsigned seconds = 30);
    ~InputWatch();
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;
};

// Makes the temporary root and enters it, once per process; later calls
// return the same path. The root is the working folder from then on, so
// what the programs name relative to their folder lands in it too (libFuzzer
// must be given absolute paths). The root goes when the process exits
// normally.
const std::string& EnterRoot();

// Empties the root again (between inputs, so one input's files cannot
// change how the next behaves).
void ClearRoot();

// Writes a box file under the root (parent folders made); false on failure.
bool WriteBoxFile(const std::string& boxPath, const uint8_t* data, size_t size);

// The front end: the tests' UDP peer on loopback as the sender of every
// command, so the programs' answers land there and nowhere else. One per
// process; its port, and what arrived so far thrown away.
int FrontEndPort();
void DrainFrontEnd();

// One input cut into several messages at each "\n--\n" line, so that a
// single input can carry a conversation; at most `limit` pieces, the last
// one holding the rest.
std::vector<std::string> SplitMessages(const uint8_t* data, size_t size, size_t limit = 64);

// Reads the input front to back: bytes and small numbers for the choices a
// harness makes, then the rest as it is.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }
    // Up to `n` bytes (fewer at the end).
    std::string Bytes(size_t n);
    std::string Rest() { return Bytes(size_ - pos_); }
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace box::fuzzing

namespace box::fuzzing {

// A whole box file; empty when missing.
std::string ReadBoxFile(const std::string& boxPath);
void RemoveBoxFile(const std::string& boxPath);
// The text with the carriage returns before each line end (and the end)
// taken off.
std::string WithoutLineEndReturns(const std::string& text);
// Reports the two texts and aborts.
[[noreturn]] void SettingsChanged(const std::string& path, const std::string& first, const std::string& second);

// The settings files of a program from one input: the pieces (cut at
// "\n--\n") written to `paths` in order, the files a piece does not reach
// removed. Then the program's settings are read and saved three times over
// by `readAndSave` (a fresh settings object each time). The first save may
// tidy the file, and carriage returns at a line's end come off one a round,
// as the file format has it (one is dropped before each line feed, others
// stay in the value). Apart from those, a save written from what the last
// save wrote must write the same, or a setting was lost or changed by being
// read back.
template <typename ReadAndSave>
void SettingsRoundTrip(const uint8_t* data, size_t size, const std::vector<std::string>& paths,
                       ReadAndSave readAndSave) {
    std::vector<std::string> pieces = SplitMessages(data, size, paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i < pieces.size()) {
            WriteBoxFile(paths[i], reinterpret_cast<const uint8_t*>(pieces[i].data()), pieces[i].size());
        } else {
            RemoveBoxFile(paths[i]);
        }
    }
    readAndSave();
    readAndSave();
    std::vector<std::string> second;
    for (const std::string& p : paths) second.push_back(ReadBoxFile(p));
    readAndSave();
    for (size_t i = 0; i < paths.size(); ++i)
        if (WithoutLineEndReturns(ReadBoxFile(paths[i])) != WithoutLineEndReturns(second[i]))
            SettingsChanged(paths[i], second[i], ReadBoxFile(paths[i]));
}

}  // namespace box::fuzzing
