// Firmware version file fixtures for the build identity tests: made-up key
// lines in the shape the device's file uses, written inside the sandbox.
#ifndef ZYL_TESTS_BUILDIDENTITYFIXTURE_H
#define ZYL_TESTS_BUILDIDENTITYFIXTURE_H

#include <string>

namespace zyltest {

inline constexpr char kVersionFile[] = "/vendor/firmware_mnt/verinfo/ver_info.txt";

/** An indented key line: `    "key": "value",` and its line end. */
inline std::string keyLine(const std::string& key, const std::string& value) {
    return "    \"" + key + "\": \"" + value + "\",\n";
}

inline std::string appsLine(const std::string& value) {
    return keyLine("apps_vendor", value);
}
inline std::string metaLine(const std::string& value) {
    return keyLine("Meta_Build_ID", value);
}

/** A whole file around the given key lines. */
inline std::string versionFile(const std::string& keyLines) {
    return "{\n  \"Image_Build_IDs\": {\n    \"modem\": \"MPSS.X.1\",\n" + keyLines +
           "    \"tz\": \"TZ.9\"\n  }\n}\n";
}

}  // namespace zyltest

#endif  // ZYL_TESTS_BUILDIDENTITYFIXTURE_H
