/*
 * Passes the source on unchanged to the stats component, as the service's exported entry for it.
 */
#include "TransportFiguresSource.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

void setTransportFiguresSource(stats::TransportFiguresSource source) {
    stats::setTransportFiguresSource(source);
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
