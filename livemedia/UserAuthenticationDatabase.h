#pragma once

#include <map>
#include <string>

// Users and passwords that the server's digest authentication accepts.
class UserAuthenticationDatabase {
public:
    explicit UserAuthenticationDatabase(char const* realm = nullptr, bool passwordsAreMD5 = false);
    virtual ~UserAuthenticationDatabase() = default;

    virtual void addUserRecord(char const* username, char const* password);
    virtual void removeUserRecord(char const* username);
    // Null when the user is unknown.
    virtual char const* lookupPassword(char const* username);

    char const* realm() const { return fRealm.c_str(); }
    bool passwordsAreMD5() const { return fPasswordsAreMD5; }

    static constexpr const char* kDefaultRealm = "RTSPServer";

private:
    std::map<std::string, std::string> fTable;
    std::string fRealm;
    bool fPasswordsAreMD5;
};
