#pragma once

#include <string>
#include <vector>

// Reader and writer of KALVe commands: "{Header;item;item,with,values}".
// Items are separated by ';' and list items by ',' whenever the separator
// stands outside double quotes; a value wholly enclosed in double quotes
// loses the enclosing pair. The codec keeps no state between calls, so one
// object may serve several threads.
class KALVe {
public:
    KALVe();
    ~KALVe();

    // "2.0.3", written into a static buffer on every call.
    const char* GetVersion();

    // True when the text (trimmed of "\r\n\t " first when asked) starts
    // with '{' and its matching '}' outside quotes is its last character.
    bool CheckKALVeFormat(std::string text, bool trim);

    // A list: the first ',' outside quotes is neither first nor last.
    bool isArray(const std::string& text);

    // Item 0 is the header. Empty on a quote error or an empty body.
    std::vector<std::string> GetKALVeItems(const std::string& text);

    // The values of one list item. Empty on a quote error or an empty item.
    std::vector<std::string> GetKALVeValues(const std::string& item);

    // Appends the trimmed, unquoted segments between separators outside
    // quotes; false on a quote error (segments split so far stay).
    bool SplitStringKALVe(const std::string& text, std::vector<std::string>& out, const std::string& sep);

    // Appends the plain segments between separators; always true.
    bool SplitString(const std::string& text, std::vector<std::string>& out, const std::string& sep);

    // Wraps the text in braces unless it already is a well-formed command.
    void CreateKALVeStr(std::string& text);

    void AddItem(std::string& text, const char* value);
    void AddItem(std::string& text, int value);
    void AddItem(std::string& text, unsigned value);
    void AddItem(std::string& text, double value);

    void AddValueToItem(std::string& text, const char* value);
    void AddValueToItem(std::string& text, int value);
    void AddValueToItem(std::string& text, unsigned value);
    void AddValueToItem(std::string& text, double value);

    // Rebuilds the command with item `index` replaced; false (text left
    // alone) when it is no well-formed command or the index is too large.
    bool ReplaceItem(std::string& text, unsigned index, const char* value);
    bool ReplaceItem(std::string& text, unsigned index, int value);
    bool ReplaceItem(std::string& text, unsigned index, unsigned value);
    bool ReplaceItem(std::string& text, unsigned index, double value);

private:
    bool ReplaceItemText(std::string& text, unsigned index, const std::string& value);

    static char version_[16];
};
