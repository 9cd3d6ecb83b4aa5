#include "json_value.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

int GetJsonValue(const char* json, const char* name, char* value, size_t valueSize) {
    if (json == nullptr || name == nullptr) return 0;
    cJSON* root = cJSON_Parse(json);
    if (root == nullptr) {
        const char* error = cJSON_GetErrorPtr();
        if (error != nullptr) printf("[%s]-%d: Error before: %s", __FUNCTION__, __LINE__, error);
        return 0;
    }
    // Only an object has members; cJSON would also index into an array.
    const cJSON* item = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, name) : nullptr;
    if (item == nullptr) {
        cJSON_Delete(root);
        return 0;
    }
    if (cJSON_IsString(item) && item->valuestring != nullptr && value != nullptr && valueSize > 0) {
        size_t n = std::strlen(item->valuestring);
        if (n > valueSize - 1) n = valueSize - 1;
        std::memcpy(value, item->valuestring, n);
        value[n] = '\0';
    }
    cJSON_Delete(root);
    return 1;
}
