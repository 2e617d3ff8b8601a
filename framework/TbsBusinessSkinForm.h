#pragma once

#include "framework/TComponent.h"

#include <memory>

class QWidget;

namespace clientpick {

class TForm;
class TbsSkinData;

namespace detail {
class CaptionBar;
class FrameHandler;
} // namespace detail

// The buttons of a skinned frame's caption bar besides close, as a set of bits.
enum TbsBorderIcon : unsigned { bsbiSystemMenu = 1, bsbiMinimize = 2, bsbiMaximize = 4, bsbiRollUp = 8 };
using TbsBorderIcons = unsigned;

// The skinned frame of a form: it replaces the window system's frame (the window becomes frameless)
// with a caption bar and a border of its own, drawn in the colours of its skin store.
//
// The caption bar shows the form's caption and no icon, and right-aligned buttons for its BorderIcons
// (window menu, roll-up, minimise, maximise or restore) followed by the close button, which is always
// there. Roll-up folds the window to its caption bar and back to its former height. The window menu
// holds restore, minimise, maximise, roll up (or roll down) and close. Dragging the caption bar moves
// the window, a double click on it maximises or restores (with bsbiMaximize), and the border sizes
// the window. The close button and the menu's close item close the form through TForm::Close(), so a
// modal form ends with mrCancel and runs OnClose.
class TbsBusinessSkinForm : public TComponent {
public:
    // Takes over the frame of that form (usually its owner).
    explicit TbsBusinessSkinForm(TForm& form);
    // Gives the form the window system's frame back.
    ~TbsBusinessSkinForm() override;

    // The form whose frame this is.
    TForm& Form() const { return m_form; }

    // The skin store of the frame's colours, or null for the built-in colours.
    TbsSkinData* SkinData() const { return m_skinData; }
    // Sets the skin store; the frame takes its colours and sizes at once.
    void SetSkinData(TbsSkinData* skinData);
    // The skin store of the frame's menus (the window menu), or null.
    TbsSkinData* MenusSkinData() const { return m_menusSkinData; }
    // Sets the menus' skin store.
    void SetMenusSkinData(TbsSkinData* skinData);

    // The caption-bar buttons besides close.
    TbsBorderIcons BorderIcons() const { return m_borderIcons; }
    // Sets the buttons.
    void SetBorderIcons(TbsBorderIcons icons);

    // True while the window is folded to its caption bar.
    bool RolledUp() const;
    // Folds the window to its caption bar, or unfolds it.
    void SetRolledUp(bool rolledUp);

    // The caption bar's widget (its buttons are named "systemmenu", "rollup", "minimize", "maximize"
    // and "close" for automation).
    QWidget* CaptionBar() const;
    // Opens the window menu under its button and returns when it closed.
    void ShowWindowMenu();

protected:
    void Notification(TComponent& component) override;

private:
    friend class detail::CaptionBar;
    friend class detail::FrameHandler;

    void ApplySkin();

    TForm& m_form;
    TbsSkinData* m_skinData = nullptr;
    TbsSkinData* m_menusSkinData = nullptr;
    TbsBorderIcons m_borderIcons = bsbiSystemMenu | bsbiMinimize | bsbiMaximize | bsbiRollUp;
    std::unique_ptr<detail::FrameHandler> m_handler;
    detail::CaptionBar* m_captionBar = nullptr; // owned by the form's window
};

} // namespace clientpick
