#include "screens/packed_picture.h"

namespace screens {

bool has_2x(const Picture& picture) { return PackedRows(picture.packed_2x, 2 * picture.width, 2 * picture.height).fits(); }

Canvas unpack_2x(const Picture& picture) {
    PackedRows rows(picture.packed_2x, 2 * picture.width, 2 * picture.height);
    if (!rows.fits()) return {};
    Canvas out(2 * picture.width, 2 * picture.height);
    for (int y = 0; y < out.height; ++y)
        if (!rows.next(&out.at(0, y), y > 0 ? &out.at(0, y - 1) : nullptr)) return {};
    if (!rows.finished()) return {};
    return out;
}

}  // namespace screens
