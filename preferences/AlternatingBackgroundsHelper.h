#pragma once

#include "InternalInconsistency.h"

#include <cstddef>

namespace ufw {

enum RowBackground : unsigned {
    RowBackgroundDark = 0,
    RowBackgroundLight = 1,
};

// Gives rows alternating backgrounds: the starting one to rows 0, 2, 4, ... and
// the other one to rows 1, 3, 5, ...
class AlternatingBackgroundsHelper {
public:
    AlternatingBackgroundsHelper() = delete;

    template <typename Rows>
    static void updateAlternatingBackgroundsForObjectsInArray(
        const Rows& rows, unsigned startingBackground, unsigned otherBackground)
    {
        std::size_t index = 0;
        for (const auto& row : rows) {
            row->setBackground(index % 2 == 0 ? startingBackground : otherBackground);
            ++index;
        }
    }
};

} // namespace ufw
