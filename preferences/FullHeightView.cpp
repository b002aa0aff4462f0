#include "FullHeightView.h"

namespace ufw {

FullHeightView::FullHeightView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(0, 0);
}

} // namespace ufw
