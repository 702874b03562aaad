/*
 * Keeps the tree's items as owned objects in one list, each holding a pointer back to its tree, so
 * item setters send their change notices through the tree's ItemsChanged. ItemsChanged holds
 * Changed back while BeginUpdate calls outnumber EndUpdate calls, and the last EndUpdate sends one
 * Changed. The User* methods do nothing and return false when AcceptsUser() is false or the item
 * belongs to another tree.
 */
#include "platform/ui/tree.h"

#include <algorithm>

#include "platform/error.h"

namespace plat::ui {

void TreeViewItem::SetText(const std::string& t) {
    text_ = t;
    tree_->ItemsChanged();
}

void TreeViewItem::SetIsChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    tree_->ItemsChanged();
    Raise(tree_->OnChangeCheck, this);
}

// Found by comparing addresses, one pass over the list; -1 when this item is not in its tree's
// list.
int TreeViewItem::Index() const {
    const auto& items = tree_->items_;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return static_cast<int>(i);
    return -1;
}

TreeView::~TreeView() = default;

TreeViewItem* TreeView::AddItem(const std::string& text) {
    items_.push_back(std::make_unique<TreeViewItem>(this, text));
    ItemsChanged();
    return items_.back().get();
}

void TreeView::Clear() {
    // The selection is dropped before the items are destroyed, so it never points at a freed item.
    selected_ = nullptr;
    items_.clear();
    ItemsChanged();
}

TreeViewItem* TreeView::ItemByIndex(int i) const {
    if (i < 0 || i >= Count()) throw PlatformError("Tree item index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i)].get();
}

bool TreeView::Owns(const TreeViewItem* item) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
}

void TreeView::SetSelected(TreeViewItem* item) {
    if (item && !Owns(item)) return;
    selected_ = item;
    ItemsChanged();
}

void TreeView::SetShowCheckboxes(bool s) {
    showCheckboxes_ = s;
    Changed();
}

void TreeView::EndUpdate() {
    if (updating_ == 0) return;
    // Only the outermost EndUpdate sends the held-back notice; an unmatched call at 0 returns
    // early, so the count never goes below zero.
    if (--updating_ == 0 && pending_) {
        pending_ = false;
        Changed();
    }
}

void TreeView::ItemsChanged() {
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    Changed();
}

bool TreeView::UserSetChecked(TreeViewItem* item, bool checked) {
    if (!AcceptsUser() || !item || !Owns(item) || !showCheckboxes_) return false;
    item->SetIsChecked(checked);
    return true;
}

bool TreeView::UserSelect(TreeViewItem* item) {
    if (!AcceptsUser() || (item && !Owns(item))) return false;
    SetSelected(item);
    return true;
}

bool TreeView::UserClick() {
    if (!AcceptsUser()) return false;
    Raise(OnClick, this);
    return true;
}

bool TreeView::UserToggleCheck(TreeViewItem* item) {
    // The tick is flipped from the item's current state, and OnClick is raised only if the tick
    // was accepted: with check boxes hidden there is no click either.
    if (!item || !UserSetChecked(item, !item->IsChecked())) return false;
    return UserClick();
}

bool TreeView::UserClickItem(TreeViewItem* item) {
    // UserSelect accepts null and clears the selection, but a null item reports no click.
    if (!UserSelect(item) || !item) return false;
    return UserClick();
}

}  // namespace plat::ui
