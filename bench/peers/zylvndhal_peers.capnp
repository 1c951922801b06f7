# The HAL's calls as a Cap'n Proto interface, with the same arguments and answers.
@0xf21b25a9b8a3bdc6;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("zylvndhal::bench::peers::capnppeer");

interface Vendor {
    ping @0 () -> ();
    getVndData @1 (cmd :Text) -> (len :Int32, data :Text);
    updateProperty @2 (path :Text, prop :Int32) -> (result :Int32);
    writeData @3 (path :Text, data :Data, length :UInt32) -> (result :Bool);
}
