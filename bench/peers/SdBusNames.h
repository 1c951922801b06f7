// Where the sd-bus peer's object lives; client and server use these names.
#ifndef ZYLVNDHAL_BENCH_PEERS_SDBUSNAMES_H
#define ZYLVNDHAL_BENCH_PEERS_SDBUSNAMES_H

namespace zylvndhal::bench::peers {

inline constexpr char kSdBusObject[] = "/vendor/tevo/zylvndhal";
inline constexpr char kSdBusInterface[] = "vendor.tevo.Zylvndhal";

}  // namespace zylvndhal::bench::peers

#endif  // ZYLVNDHAL_BENCH_PEERS_SDBUSNAMES_H
