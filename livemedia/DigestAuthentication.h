#pragma once

#include <string>

class UserAuthenticationDatabase;

// One connection's digest challenge (RFC 2617 without qop) and its check.
class Authenticator {
public:
    // Issues a fresh nonce for the given realm.
    void setRealmAndRandomNonce(const std::string& realm);
    const std::string& realm() const { return fRealm; }
    const std::string& nonce() const { return fNonce; }

    // The expected response for the request (HA1 from the stored password,
    // or the stored value itself when passwords are kept as MD5).
    std::string computeDigestResponse(const std::string& username, const std::string& password, bool passwordIsMD5,
                                      const std::string& cmd, const std::string& url) const;

    // Checks an Authorization header value against the database.
    bool check(UserAuthenticationDatabase& db, const std::string& authorizationValue, const std::string& cmd) const;

private:
    std::string fRealm, fNonce;
};

// Parses "Digest k=\"v\", ..." into its fields; false when it is not Digest.
bool parseAuthorizationHeader(const std::string& value, std::string& username, std::string& realm,
                              std::string& nonce, std::string& uri, std::string& response);
