#pragma once

#include "RowAnimation.h"

#include <QPointer>
#include <QWidget>

namespace ufw {

enum FadeType : std::int32_t {
    FadeTypeIn = 0,
    FadeTypeOut = 1,
};

// A row animation that also fades one view in or out in step with it.
class RowAnimationAndFade : public RowAnimation {
public:
    RowAnimationAndFade(double duration, std::vector<FullHeightView*>& rows, std::vector<RowRange> ranges,
        std::int32_t animationType, QWidget* fadeView, std::int32_t inOrOut);

    void setCurrentProgress(float progress) override;

private:
    QPointer<QWidget> _view;
    std::int32_t _inOrOut;
};

} // namespace ufw
