#pragma once

namespace ufw {

// Whether the user is asked for a destination folder for every job
// (OvAlwaysAskUserDefault; absent means true, and the first read stores it).
class AlwaysAskHelper {
public:
    AlwaysAskHelper() = delete;

    [[nodiscard]] static bool alwaysAsk();
    static void setAlwaysAsk(bool value);
};

} // namespace ufw
