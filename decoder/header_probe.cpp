/*
 * Looks for a refusal in two stages: the layer header's own result, then, if that is 0, the first
 * coded VOP.
 */
#include "decoder/header_probe.h"

namespace corvimo {

HeaderProbe probe_headers(const uint8_t* bytes, int32_t length) {
    HeaderProbe probe;
    BitReader r;
    r.start(bytes, length);
    const int result = parse_vol_header(r, probe.vol);
    probe.vol_found = result != VOL_ABSENT;
    if (result != 0) {
        probe.refusal = probe.vol_found ? result : 0;
        return probe;
    }
    for_each_vop_start(r, probe.vol, [&probe](const VopStart& vop) {
        // The refusal depends on the layer alone, so later coded VOPs would only repeat it.
        if (vop.vop_coded) probe.refusal = coded_vop_refusal(probe.vol);
        return !vop.vop_coded;
    });
    return probe;
}

}  // namespace corvimo
