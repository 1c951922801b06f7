/*
 * Maps a Method to a string literal, which stays valid for the whole run and is not to be freed.
 */
#include "Method.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

const char* methodName(Method method) {
    switch (method) {
        case Method::kUpdateVendorDropbox:
            return "update_vendor_dropbox";
        case Method::kWriteDataToVendorDropbox:
            return "write_data_to_vendor_dropbox";
        case Method::kConfigure:
            return "configure";
        case Method::kRequestRead:
            return "request_read";
        case Method::kUpdateProperty:
            return "update_property";
        case Method::kGetVndData:
            return "get_vnd_data";
        case Method::kSetVndData:
            return "set_vnd_data";
    }
    // Reached only by a value that is no enumerator, such as a cast 7; without a default,
    // compilers can warn of a missing case.
    return "unknown";
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
