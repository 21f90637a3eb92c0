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
  void bind(platform::dialogwindow* window, int id) {
    window_ = window;
    id_ = id;
  }
  void unbind() { window_ = nullptr; }
  bool bound() const { return window_ != nullptr; }
  int id() const { return id_; }

 protected:
  platform::dialogwindow* window_ = nullptr;
  int id_ = 0;
};

class CListBox : public ccontrol {
 public:
  // Appends a row at the end; returns its index.
  int addstring(std::string_view row) { return window_ ? window_->listadd(id_, row) : -1; }
  int getcount() const { return window_ ? window_->listcount(id_) : 0; }
  // The selected row, or -1 when none is selected.
  int getcursel() const { return window_ ? window_->listselection(id_) : -1; }
  void setcursel(int row) {
    if (window_) window_->listselect(id_, row);
  }
  std::string gettext(int row) const { return window_ ? window_->listtext(id_, row) : std::string(); }
  void deletestring(int row) {
    if (window_) window_->listdelete(id_, row);
  }
  void resetcontent() {
    if (window_) window_->listclear(id_);
  }
};

class CProgressCtrl : public ccontrol {
 public:
  void setrange(int low, int high) {
    if (window_) window_->progressrange(id_, low, high);
  }
  void setpos(int position) {
    if (window_) window_->progressposition(id_, position);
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
  int add(platform::iconref icon) {
    images_.push_back(std::move(icon));
    return static_cast<int>(images_.size()) - 1;
  }
  int count() const { return static_cast<int>(images_.size()); }
  const platform::iconref* at(int index) const { return index >= 0 && index < count() ? &images_[index] : nullptr; }
  int cx() const { return cx_; }
  int cy() const { return cy_; }

 private:
  bool created_ = false;
  int cx_ = 16, cy_ = 16, initial_ = 16, grow_ = 16;
  std::vector<platform::iconref> images_;
};

class CTreeCtrl : public ccontrol {
 public:
  using treeitem = platform::treeitem;

  void setimagelist(CImageList* images) { images_ = images; }
  CImageList* getimagelist() const { return images_; }
  // Appends an item with text and the image at this index of the image list (-1: text only).
  treeitem insertitem(std::string_view text, int image, treeitem parent) {
    if (!window_) return platform::notreeitem;
    const platform::iconref* icon = images_ ? images_->at(image) : nullptr;
    return window_->treeinsert(id_, parent, text, icon);
  }
  treeitem insertitem(std::string_view text, treeitem parent) { return insertitem(text, -1, parent); }
  void deleteitem(treeitem item) {
    if (window_ && item != platform::notreeitem) window_->treedelete(id_, item);
  }
  void deleteallitems() {
    if (window_) window_->treedelete(id_, platform::notreeitem);
  }
  treeitem getchilditem(treeitem item) const { return window_ ? window_->treechild(id_, item) : platform::notreeitem; }
  treeitem getnextsiblingitem(treeitem item) const {
    return window_ ? window_->treenextsibling(id_, item) : platform::notreeitem;
  }
  treeitem getparentitem(treeitem item) const {
    return window_ ? window_->treeparent(id_, item) : platform::notreeitem;
  }
  treeitem getselecteditem() const { return window_ ? window_->treeselection(id_) : platform::notreeitem; }
  bool itemhaschildren(treeitem item) const { return getchilditem(item) != platform::notreeitem; }
  std::string getitemtext(treeitem item) const { return window_ ? window_->treetext(id_, item) : std::string(); }

 private:
  CImageList* images_ = nullptr;
};
