// Helpers the encoder's command handler groups share.

#define LOG_TAG "COMMANDMAP"

#include "commands/commandmap_support.h"

#include <climits>

#include "commandmap_values.h"
#include "elog.h"
#include "settings/software_config.h"

namespace ostrel_cmd {

namespace {

constexpr size_t kMaxFieldText = 255;

bool PlainText(const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++n)
        if (*p < 0x20 || *p == 0x7F) return false;
    return n <= kMaxFieldText;
}

}  // namespace

bool StoreField(SoftwareConfig& cfg, const cJSON* value, const FieldRow& row, int* number) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, row.member);
    if (item == nullptr) return false;
    bool stored = false;
    switch (row.kind) {
        case FieldKind::kText:
            if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
            stored = PlainText(item->valuestring) && cfg.SetConfig(row.id, std::string(item->valuestring)) != 0;
            break;
        case FieldKind::kBool:
            if (!cJSON_IsBool(item)) return false;
            stored = cfg.SetConfig(row.id, std::string(cJSON_IsTrue(item) ? "1" : "0")) != 0;
            break;
        case FieldKind::kNumber: {
            if (!cJSON_IsNumber(item)) return false;
            int n = 0;
            stored = cmdvalue::WholeNumber(item, INT_MIN, INT_MAX, &n) && cfg.SetConfig(row.id, n) != 0;
            if (stored && number) *number = n;
            break;
        }
    }
    if (!stored) log_e("set %s set failed", row.what);
    return stored;
}

}  // namespace ostrel_cmd
