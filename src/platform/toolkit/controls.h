// SPDX-License-Identifier: GPL-3.0-or-later
// Control objects bound by data exchange to a control of an open dialog. Every operation of an
// unbound control (no window open) does nothing and returns an empty answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/dialogwindow.h"

class ccontrol {
 public:
  virtual ~ccontrol() = default;
  void bind(platform::dialog_window* window, int id) {
    window_ = window;
    id_ = id;
  }
  void unbind() { window_ = nullptr; }
  bool bound() const { return window_ != nullptr; }
  int id() const { return id_; }

 protected:
  platform::dialog_window* window_ = nullptr;
  int id_ = 0;
};

class CListBox : public ccontrol {
 public:
  // Appends a row at the end; returns its index.
  int add_string(std::string_view row) { return window_ ? window_->list_add(id_, row) : -1; }
  int get_count() const { return window_ ? window_->list_count(id_) : 0; }
  // The selected row, or -1 when none is selected.
  int get_cur_sel() const { return window_ ? window_->list_selection(id_) : -1; }
  std::string gettext(int row) const { return window_ ? window_->list_text(id_, row) : std::string(); }
  void delete_string(int row) {
    if (window_) window_->list_delete(id_, row);
  }
  void reset_content() {
    if (window_) window_->list_clear(id_);
  }
};

class CProgressCtrl : public ccontrol {
 public:
  void set_range(int low, int high) {
    if (window_) window_->progress_range(id_, low, high);
  }
  void set_pos(int position) {
    if (window_) window_->progress_position(id_, position);
  }
};

// The icons a tree shows, one appended per inserted item, in insertion order.
class CImageList {
 public:
  // Sizes in pixels, colour depth and growth as the tree asks; kept for the backend.
  void create(int cx, int cy, int initial, int grow) {
    cx_ = cx;
    cy_ = cy;
    initial_ = initial;
    grow_ = grow;
    created_ = true;
    images_.clear();
  }
  void destroy() {
    created_ = false;
    images_.clear();
  }
  bool created() const { return created_; }
  // Appends a copy of icon; returns its index.
  int add(platform::icon_ref icon) {
    images_.push_back(std::move(icon));
    return static_cast<int>(images_.size()) - 1;
  }
  int count() const { return static_cast<int>(images_.size()); }
  const platform::icon_ref* at(int index) const { return index >= 0 && index < count() ? &images_[index] : nullptr; }
  int cx() const { return cx_; }
  int cy() const { return cy_; }

 private:
  bool created_ = false;
  int cx_ = 16, cy_ = 16, initial_ = 16, grow_ = 16;
  std::vector<platform::icon_ref> images_;
};

class CTreeCtrl : public ccontrol {
 public:
  using tree_item = platform::tree_item;

  void set_image_list(CImageList* images) { images_ = images; }
  CImageList* get_image_list() const { return images_; }
  // Appends an item with text and the image at this index of the image list (-1: text only).
  tree_item insert_item(std::string_view text, int image, tree_item parent) {
    if (!window_) return platform::no_tree_item;
    const platform::icon_ref* icon = images_ ? images_->at(image) : nullptr;
    return window_->tree_insert(id_, parent, text, icon);
  }
  tree_item insert_item(std::string_view text, tree_item parent) { return insert_item(text, -1, parent); }
  void delete_item(tree_item item) {
    if (window_ && item != platform::no_tree_item) window_->tree_delete(id_, item);
  }
  void delete_all_items() {
    if (window_) window_->tree_delete(id_, platform::no_tree_item);
  }
  tree_item get_child_item(tree_item item) const {
    return window_ ? window_->tree_child(id_, item) : platform::no_tree_item;
  }
  tree_item get_parent_item(tree_item item) const {
    return window_ ? window_->tree_parent(id_, item) : platform::no_tree_item;
  }
  tree_item get_selected_item() const { return window_ ? window_->tree_selection(id_) : platform::no_tree_item; }
  bool item_has_children(tree_item item) const { return get_child_item(item) != platform::no_tree_item; }
  std::string get_item_text(tree_item item) const { return window_ ? window_->tree_text(id_, item) : std::string(); }

 private:
  CImageList* images_ = nullptr;
};
