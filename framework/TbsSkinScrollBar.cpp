/*
 * Turns a Qt scroll bar's signals into the OnScroll and OnChange events. An operator's action
 * reaches Scrolled first, where the handler may alter the position; Qt then takes that position,
 * and a changed value raises OnChange. Range, page and position live in the Qt widget, and
 * SetParams and SetPosition block its signals while they write them.
 */
#include "framework/TbsSkinScrollBar.h"

#include "framework/TApplication.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

namespace clientpick {

namespace {

QScrollBar& Bar(const TControl& control)
{
    return static_cast<QScrollBar&>(*control.Widget());
}

} // namespace

TbsSkinScrollBar::TbsSkinScrollBar()
    : TControl(std::make_unique<QScrollBar>(Qt::Horizontal))
{
    QScrollBar& bar = Bar(*this);
    bar.setFocusPolicy(Qt::NoFocus);
    bar.setRange(0, 100);
    QObject::connect(&bar, &QAbstractSlider::actionTriggered, SignalContext(),
        [this](int action) { Application().Dispatch([&] { Scrolled(action); }); });
    // Qt emits valueChanged only when the value differs, so an arrow press at the end of the range
    // raises OnScroll but not OnChange.
    QObject::connect(&bar, &QAbstractSlider::valueChanged, SignalContext(), [this] {
        Application().Dispatch([this] {
            if (OnChange)
                OnChange(*this);
        });
    });
    MakeSkinnable("hscrollbar");
    SetBounds(0, 0, 200, 19);
}

TbsSkinScrollBar::~TbsSkinScrollBar()
{
    BeginDestroy();
}

void TbsSkinScrollBar::SetKind(TScrollBarKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Bar(*this).setOrientation(kind == sbVertical ? Qt::Vertical : Qt::Horizontal);
    SetSkinDataName(kind == sbVertical ? "vscrollbar" : "hscrollbar");
}

int TbsSkinScrollBar::Min() const
{
    return Bar(*this).minimum();
}

int TbsSkinScrollBar::Max() const
{
    return Bar(*this).maximum();
}

int TbsSkinScrollBar::Position() const
{
    return Bar(*this).value();
}

int TbsSkinScrollBar::PageSize() const
{
    return Bar(*this).pageStep();
}

void TbsSkinScrollBar::SetParams(int position, int min, int max, int pageSize)
{
    QScrollBar& bar = Bar(*this);
    const QSignalBlocker blocker(bar);
    // A reversed range shrinks to one position: min 5 with max 2 gives 5 to 5. The range must be
    // set before the value, because Qt clamps to the current range: position 40 would stop at 10
    // if the old maximum were still 10.
    bar.setRange(min, std::max(min, max));
    bar.setPageStep(std::max(1, pageSize));
    bar.setValue(position);
}

void TbsSkinScrollBar::SetPosition(int position)
{
    QScrollBar& bar = Bar(*this);
    const QSignalBlocker blocker(bar);
    bar.setValue(position);
}

void TbsSkinScrollBar::Scrolled(int action)
{
    QScrollBar& bar = Bar(*this);
    TScrollCode code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        code = scLineDown;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = scLineUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = scPageDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = scPageUp;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = scTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = scBottom;
        break;
    case QAbstractSlider::SliderMove:
        // Qt reports SliderMove with and without the thumb held, so the slider's state tells the
        // two codes apart.
        code = bar.isSliderDown() ? scTrack : scPosition;
        break;
    default:
        return;
    }
    // The bar is about to take sliderPosition(); the handler may move it elsewhere.
    int position = bar.sliderPosition();
    if (OnScroll)
        OnScroll(*this, code, position);
    // Qt copies sliderPosition into the value after this signal, so a write here redirects the
    // move: a step from 10 to 11 that the handler changes to 15 ends at 15.
    if (position != bar.sliderPosition())
        bar.setSliderPosition(position);
}

} // namespace clientpick
