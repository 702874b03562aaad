#pragma once
// Tree view with check boxes (a flat list of items is all the system uses).
//
// An item's address is its identity for as long as it lives (the system
// keys maps by it). Setting IsChecked stores the state and, on a real change,
// fires the tree's OnChangeCheck(item) when a handler is attached; a detached
// handler lets code set ticks silently. Begin/EndUpdate only batch the
// renderer's repainting: events still fire inside.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace plat::ui {

class TreeView;

class TreeViewItem {
public:
    TreeViewItem(TreeView* tree, std::string text) : tree_(tree), text_(std::move(text)) {}
    TreeViewItem(const TreeViewItem&) = delete;
    TreeViewItem& operator=(const TreeViewItem&) = delete;

    TreeView* Tree() const { return tree_; }
    const std::string& GetText() const { return text_; }
    void SetText(const std::string& t);
    bool IsChecked() const { return checked_; }
    void SetIsChecked(bool c);
    int Index() const;

private:
    TreeView* tree_;
    std::string text_;
    bool checked_ = false;
};

class TreeView : public Component {
public:
    using Component::Component;
    ~TreeView() override;

    TreeViewItem* AddItem(const std::string& text);
    // Removes every item (no events).
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    // Throws PlatformError when the index is out of range.
    TreeViewItem* ItemByIndex(int i) const;

    TreeViewItem* Selected() const { return selected_; }
    // Null clears the selection; an item of another tree is ignored.
    void SetSelected(TreeViewItem* item);

    bool ShowCheckboxes() const { return showCheckboxes_; }
    void SetShowCheckboxes(bool s);

    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    bool Updating() const { return updating_ > 0; }

    NotifyEvent OnClick;  // sender: the tree
    std::function<void(TreeViewItem* item)> OnChangeCheck;

    // User gestures, ignored while the tree is hidden or disabled.
    bool UserSetChecked(TreeViewItem* item, bool checked);  // tick (mouse or Space)
    bool UserSelect(TreeViewItem* item);                    // null: click on empty space
    bool UserClick();                                       // a click on an item
    // A click on an item's check box ticks it, then reports the click (no
    // selection change); a click on an item's text selects it, then reports it.
    bool UserToggleCheck(TreeViewItem* item);
    bool UserClickItem(TreeViewItem* item);

private:
    friend class TreeViewItem;
    void ItemsChanged();
    bool Owns(const TreeViewItem* item) const;

    std::vector<std::unique_ptr<TreeViewItem>> items_;
    TreeViewItem* selected_ = nullptr;
    bool showCheckboxes_ = true;
    int updating_ = 0;
    bool pending_ = false;
};

}  // namespace plat::ui
