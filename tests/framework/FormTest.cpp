/*
 * Tests TForm: unique names among live forms, placement on the screen, the order of steps in
 * loading a design, and the hold on Qt's quit setting. The forms are real ones, and the results
 * are read both from the form and from its Qt widget, since the two must agree. The loading tests
 * pass LoadDesign a function that creates the components, and follow the sequence from there
 * through Loaded() to OnCreate, with errors thrown at either end.
 */
#include "framework/TForm.h"

#include "FrameworkTestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace clientpick {
namespace {

// A component that records whether it was in the loading state and whether Loaded() ran.
class LoadProbe : public TComponent {
public:
    bool loadingWhenCreated = false;
    bool loaded = false;

protected:
    // Runs after the design function has returned and before OnCreate, whose handler in the test
    // below reads the flag.
    void Loaded() override { loaded = true; }
};

TEST(Form, aSecondLiveFormOfATakenNameGetsTheNextFreeSuffix)
{
    auto first = std::make_unique<TForm>();
    first->SetName("FormClientPick");
    TForm second;
    second.SetName("FormClientPick");
    TForm third;
    third.SetName("FormClientPick");

    EXPECT_EQ(first->Name(), "FormClientPick");
    EXPECT_EQ(second.Name(), "FormClientPick_1");
    EXPECT_EQ(third.Name(), "FormClientPick_2");
    EXPECT_EQ(second.Widget()->objectName(), QStringLiteral("FormClientPick_1"));

    // Destroying the form frees its name. The fourth form gets the plain name although _1 and _2
    // are still in use, so suffixes are not simply counted upwards.
    first.reset();
    TForm fourth;
    fourth.SetName("FormClientPick");

    EXPECT_EQ(fourth.Name(), "FormClientPick");
}

TEST(Form, theWindowHasTheClientSizeAndTheDesignedPosition)
{
    TForm form;
    // The 100 by 100 size is replaced by the client size set next; only the position is meant to
    // last.
    form.SetBounds(150, 66, 100, 100);
    form.SetClientWidth(592);
    form.SetClientHeight(409);

    form.Show();

    EXPECT_EQ(form.ClientWidth(), 592);
    EXPECT_EQ(form.ClientHeight(), 409);
    EXPECT_EQ(form.Widget()->pos(), QPoint(150, 66));
    EXPECT_EQ(form.Widget()->size(), QSize(592, 409));
}

// A form's designed bounds and minimum client size, and the bounds it is shown with, each from the
// screen's available area.
struct ScreenFit {
    const char* what;
    // A function of the area, because the table is built when the tests are registered, while the
    // screen is asked only when one runs.
    QRect (*design)(const QRect& area);
    QSize minimum;
    QRect (*shown)(const QRect& area);
};

class FormOnScreen : public ::testing::TestWithParam<ScreenFit> { };

TEST_P(FormOnScreen, theWindowIsPlacedAndSizedInsideTheAvailableScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect design = GetParam().design(area);
    TForm form;
    // Rows that give {} pass a default QSize of -1 by -1, which sets no real minimum.
    form.SetMinClientSize(GetParam().minimum);
    form.SetBounds(design.left(), design.top(), design.width(), design.height());

    form.Show();

    const QRect shown = GetParam().shown(area);
    EXPECT_EQ(QRect(form.Widget()->pos(), form.Widget()->size()), shown) << GetParam().what;
    // The form's own bounds must follow the correction too, not just the window.
    EXPECT_EQ(form.BoundsRect(), shown) << GetParam().what;
}

// QRect::right() and bottom() are the last pixel inside, hence the + 1. On an area of 1920 by 1080
// at 0,0 the second design starts at 1819,1029 and would end outside; it is moved to 1620,880 with
// its size kept. A form that is too large is cut to the area, but never below its minimum, which
// may then reach past the screen.
INSTANTIATE_TEST_SUITE_P(Designs, FormOnScreen,
    ::testing::Values(ScreenFit { "inside", [](const QRect& a) { return QRect(a.left() + 10, a.top() + 20, 300, 200); },
                          {}, [](const QRect& a) { return QRect(a.left() + 10, a.top() + 20, 300, 200); } },
        ScreenFit { "past the right and bottom edges",
            [](const QRect& a) { return QRect(a.right() - 100, a.bottom() - 50, 300, 200); }, {},
            [](const QRect& a) { return QRect(a.right() + 1 - 300, a.bottom() + 1 - 200, 300, 200); } },
        ScreenFit { "left of and above the area",
            [](const QRect& a) { return QRect(a.left() - 50, a.top() - 40, 300, 200); }, {},
            [](const QRect& a) { return QRect(a.topLeft(), QSize(300, 200)); } },
        ScreenFit { "larger than the area",
            [](const QRect& a) { return QRect(a.left() + 30, a.top() + 30, a.width() * 2, a.height() * 2); }, {},
            [](const QRect& a) { return a; } },
        ScreenFit { "larger than the area, with a minimum larger still",
            [](const QRect& a) { return QRect(a.left() + 30, a.top() + 30, a.width() * 3, a.height() * 3); },
            { 2000, 1500 }, [](const QRect& a) { return QRect(a.topLeft(), QSize(2000, 1500)); } }));

TEST(Form, loadingTheDesignMarksItsComponentsThenRunsLoadedThenOnCreate)
{
    TForm form;
    LoadProbe* probe = nullptr;
    bool loadedBeforeCreate = false;
    // The handler uses probe, which is null until the design function has run; it relies on
    // LoadDesign calling OnCreate last.
    form.OnCreate = [&](TObject& sender) {
        EXPECT_EQ(&sender, &form);
        loadedBeforeCreate = probe->loaded && !form.Loading();
    };

    form.LoadDesign([&] {
        probe = &form.Create<LoadProbe>();
        // Asked inside the design function, as the loading state is over by the time LoadDesign
        // returns.
        probe->loadingWhenCreated = probe->Loading();
    });

    EXPECT_TRUE(probe->loadingWhenCreated);
    EXPECT_TRUE(loadedBeforeCreate);
    EXPECT_FALSE(probe->Loading());
}

TEST(Form, anErrorInOnCreateIsShownAndTheFormIsCreatedAllTheSame)
{
    // Takes the place of the message box while it lives, so the error is recorded and nothing
    // waits for a click.
    testing::ShownErrors shown;
    TForm form;
    form.OnCreate = [](TObject&) { throw std::runtime_error("start-up failed"); };

    // Must return normally: an error in OnCreate goes to the exception display and not to the
    // caller, unlike one in the design function.
    form.LoadDesign([] {});

    EXPECT_EQ(shown.Messages(), std::vector<std::string> { "start-up failed" });
}

TEST(Form, anErrorInTheDesignPassesToTheCallerAndOnCreateDoesNotRun)
{
    TForm form;
    bool created = false;
    form.OnCreate = [&](TObject&) { created = true; };

    EXPECT_THROW(form.LoadDesign([] { throw std::runtime_error("Class not registered"); }), std::runtime_error);

    EXPECT_FALSE(created);
    // The loading state has to end even when the design function throws.
    EXPECT_FALSE(form.Loading());
}

TEST(Form, quitOnLastWindowClosedIsHeldOffWhileAFormLives)
{
    // Set explicitly, so that the last check shows a value given back and not one left over from
    // another test.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    {
        TForm form;
        EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
        // With two forms alive at once, the setting has to be true again after both are gone.
        TForm second;
    }

    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

} // namespace
} // namespace clientpick
