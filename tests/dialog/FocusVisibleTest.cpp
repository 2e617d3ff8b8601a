// The focus is seen: every control of the dialog that takes the focus by Tab looks different with
// the focus and without it, on both pages, and the control focused at the opening shows it.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "framework/TCustomDBGrid.h"
#include "framework/TbsSkinComboBox.h"
#include "framework/TbsSkinPageControl.h"
#include "framework/TbsSkinTabSheet.h"
#include "tests/dialog/DialogFixture.h"

namespace clientpick::testing {
namespace {

using FocusVisible = CreatedDialogTest;

// The control's whole widget as it is drawn now (a grid's frame with its view, a selector).
QImage picture(const TWinControl& control)
{
    QApplication::processEvents();
    return control.Widget()->grab().toImage();
}

// The point of a control's picture where its focus mark shows, for the controls whose mark is more
// than the frame: the middle of a grid's current cell, the start of a selector's entry.
std::optional<QPoint> markOf(const TWinControl& control)
{
    if (const auto* grid = dynamic_cast<const TCustomDBGrid*>(&control)) {
        const auto* view = static_cast<const QAbstractItemView*>(grid->FocusWidget());
        const QRect cell = view->visualRect(view->currentIndex());
        if (!cell.isValid())
            return std::nullopt;
        return view->viewport()->mapTo(control.Widget(), cell.center());
    }
    if (dynamic_cast<const TbsSkinComboBox*>(&control))
        return QPoint(8, control.Widget()->height() / 2);
    return std::nullopt;
}

// Whether two colours differ enough for the eye: more than a shade of antialiasing.
bool clearlyDifferent(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >= 64;
}

// The controls of the dialog that Tab stops at and that are shown now.
std::vector<TWinControl*> tabStops(TWinControl& root)
{
    std::vector<TWinControl*> stops;
    for (int i = 0; i < root.ControlCount(); ++i) {
        auto* control = dynamic_cast<TWinControl*>(root.Controls(i));
        if (!control)
            continue;
        QWidget* focus = control->FocusWidget();
        if (focus && focus->isVisible() && focus->isEnabled() && (focus->focusPolicy() & Qt::TabFocus))
            stops.push_back(control);
        const std::vector<TWinControl*> inner = tabStops(*control);
        stops.insert(stops.end(), inner.begin(), inner.end());
    }
    return stops;
}

TEST_F(FocusVisible, everyTabStopOnBothPagesLooksDifferentWithTheFocus)
{
    std::vector<std::string> alike;
    std::vector<std::string> unmarked;
    int seen = 0;
    showModal(*dialog, [&] {
        auto* pages
            = dynamic_cast<TbsSkinPageControl*>(TControl::FromWidget(widgetNamed(*dialog, "bsSkinPageControl1")));
        ASSERT_NE(pages, nullptr);
        for (int page = 0; page < pages->PageCount(); ++page) {
            pages->SetActivePage(pages->Pages(page));
            const std::vector<TWinControl*> stops = tabStops(*dialog);
            ASSERT_GE(stops.size(), 2u);
            for (std::size_t i = 0; i < stops.size(); ++i) {
                TWinControl& control = *stops[i];
                // The focus elsewhere, then on the control.
                stops[(i + 1) % stops.size()]->FocusWidget()->setFocus(Qt::TabFocusReason);
                const QImage without = picture(control);
                control.FocusWidget()->setFocus(Qt::TabFocusReason);
                const QImage with = picture(control);
                ++seen;
                if (with == without)
                    alike.push_back(control.Name());
                // Where the mark must show: a grid's current cell is drawn in another colour, a
                // selector's entry is highlighted; a frame or a dotted rectangle alone is not enough.
                const std::optional<QPoint> mark = markOf(control);
                if (mark && !clearlyDifferent(with.pixel(*mark), without.pixel(*mark)))
                    unmarked.push_back(control.Name());
            }
        }
        dialog->SetModalResult(mrCancel);
    });
    EXPECT_GT(seen, 6);
    EXPECT_TRUE(alike.empty()) << "look the same with and without the focus: " << ::testing::PrintToString(alike);
    EXPECT_TRUE(unmarked.empty()) << "show no mark of the focus: " << ::testing::PrintToString(unmarked);
}

} // namespace
} // namespace clientpick::testing
