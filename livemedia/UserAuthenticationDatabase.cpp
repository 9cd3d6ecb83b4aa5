#include "UserAuthenticationDatabase.h"

UserAuthenticationDatabase::UserAuthenticationDatabase(char const* realm, bool passwordsAreMD5)
    : fRealm(realm != nullptr ? realm : kDefaultRealm), fPasswordsAreMD5(passwordsAreMD5) {}

void UserAuthenticationDatabase::addUserRecord(char const* username, char const* password) {
    fTable[username ? username : ""] = password ? password : "";
}

void UserAuthenticationDatabase::removeUserRecord(char const* username) { fTable.erase(username ? username : ""); }

char const* UserAuthenticationDatabase::lookupPassword(char const* username) {
    auto it = fTable.find(username ? username : "");
    return it == fTable.end() ? nullptr : it->second.c_str();
}
