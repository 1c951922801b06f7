// Where the service's figures find the transport's: the service process
// names a source before it publishes the service; without one, the
// transport's figures read 0.
//
// Thread-safety: call on the main thread before the service is published.
#ifndef ZYLVNDHAL_SERVICE_TRANSPORTFIGURESSOURCE_H
#define ZYLVNDHAL_SERVICE_TRANSPORTFIGURESSOURCE_H

#include "ZylvndhalImpl.h"
#include "stats/TransportFigures.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

ZYLVNDHAL_EXPORT void setTransportFiguresSource(stats::TransportFiguresSource source);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_TRANSPORTFIGURESSOURCE_H
