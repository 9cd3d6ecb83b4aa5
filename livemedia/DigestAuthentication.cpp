#include "DigestAuthentication.h"

#include <cctype>
#include <cstdio>
#include <random>

#include "UserAuthenticationDatabase.h"
#include "our_MD5.h"

void Authenticator::setRealmAndRandomNonce(const std::string& realm) {
    fRealm = realm;
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    char buf[40];
    snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(gen()),
             static_cast<unsigned long long>(gen()));
    fNonce = our_MD5String(buf);
}

std::string Authenticator::computeDigestResponse(const std::string& username, const std::string& password,
                                                 bool passwordIsMD5, const std::string& cmd,
                                                 const std::string& url) const {
    std::string ha1 = passwordIsMD5 ? password : our_MD5String(username + ":" + fRealm + ":" + password);
    std::string ha2 = our_MD5String(cmd + ":" + url);
    return our_MD5String(ha1 + ":" + fNonce + ":" + ha2);
}

bool Authenticator::check(UserAuthenticationDatabase& db, const std::string& authorizationValue,
                          const std::string& cmd) const {
    if (fNonce.empty()) return false;
    std::string username, realm, nonce, uri, response;
    if (!parseAuthorizationHeader(authorizationValue, username, realm, nonce, uri, response)) return false;
    if (realm != fRealm || nonce != fNonce || uri.empty()) return false;
    const char* password = db.lookupPassword(username.c_str());
    if (password == nullptr) return false;
    std::string expected = computeDigestResponse(username, password, db.passwordsAreMD5(), cmd, uri);
    if (response.size() != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (tolower(static_cast<unsigned char>(response[i])) != expected[i]) return false;
    }
    return true;
}

bool parseAuthorizationHeader(const std::string& value, std::string& username, std::string& realm,
                              std::string& nonce, std::string& uri, std::string& response) {
    size_t i = 0;
    while (i < value.size() && isspace(static_cast<unsigned char>(value[i]))) ++i;
    if (value.compare(i, 7, "Digest ") != 0) return false;
    i += 7;
    while (i < value.size()) {
        while (i < value.size() && (isspace(static_cast<unsigned char>(value[i])) || value[i] == ',')) ++i;
        size_t eq = value.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = value.substr(i, eq - i);
        while (!key.empty() && isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        i = eq + 1;
        std::string val;
        if (i < value.size() && value[i] == '"') {
            size_t close = value.find('"', i + 1);
            if (close == std::string::npos) return false;
            val = value.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = value.find(',', i);
            if (end == std::string::npos) end = value.size();
            val = value.substr(i, end - i);
            while (!val.empty() && isspace(static_cast<unsigned char>(val.back()))) val.pop_back();
            i = end;
        }
        if (key == "username") username = val;
        else if (key == "realm") realm = val;
        else if (key == "nonce") nonce = val;
        else if (key == "uri") uri = val;
        else if (key == "response") response = val;
    }
    return true;
}
