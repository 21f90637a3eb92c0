// SPDX-License-Identifier: GPL-3.0-or-later
// The window of one modal run over Qt Widgets: the QDialog built from the dialog's template, its
// controls by resource id, its timers, and the messages it sends to the dialog object.
//
// Messages reach the logic only between open() and close(), and none after the logic ended the
// dialog. Paints are posted, never dispatched from inside Qt's own painting.
#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "dialogtemplates.h"
#include "platform/qt/qtdialog.h"
#include "platform/qt/treeicons.h"
#include "platform/qt/windowtimer.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/dialogwindow.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qtui {

class qtdialogwindow : public QObject, public platform::dialogwindow {
 public:
  // owner: the dialog of the enclosing run, or null; the new window is its child.
  qtdialogwindow(CDialog& logic, const res::dialogtemplate& t, QWidget* owner);
  ~qtdialogwindow() override;
  qtdialogwindow(const qtdialogwindow&) = delete;
  qtdialogwindow& operator=(const qtdialogwindow&) = delete;

  qtdialog* dialog() const { return dialog_; }

  // The steps of the modal run, in this order.
  void open();
  void focusfirsttabstop();
  void show();
  // The nested event loop; returns when the dialog was ended (at once if it already was).
  void exec();
  // Stops the timers and every further message; the window hides.
  void close();

  // Routes a message to the logic while the run lasts; returns whether it was delivered.
  bool send(message& m);
  bool ended() const { return ended_; }
  // The result given to enddialog; idcancel when the loop was ended from outside.
  int result() const;

  // --- dialogwindow ---
  std::string gettext(int id) const override;
  void settext(int id, std::string_view text) override;
  int getcheck(int id) const override;
  void setcheck(int id, int state) override;
  void setfocus(int id) override;
  void selectall(int id) override;
  int listadd(int id, std::string_view row) override;
  int listcount(int id) const override;
  int listselection(int id) const override;
  void listselect(int id, int row) override;
  std::string listtext(int id, int row) const override;
  void listdelete(int id, int row) override;
  void listclear(int id) override;
  void progressrange(int id, int low, int high) override;
  void progressposition(int id, int position) override;
  platform::treeitem treeinsert(int id, platform::treeitem parent, std::string_view text,
                                const platform::iconref* icon) override;
  void treedelete(int id, platform::treeitem item) override;
  platform::treeitem treechild(int id, platform::treeitem item) const override;
  platform::treeitem treenextsibling(int id, platform::treeitem item) const override;
  platform::treeitem treeparent(int id, platform::treeitem item) const override;
  platform::treeitem treeselection(int id) const override;
  std::string treetext(int id, platform::treeitem item) const override;
  void settimer(int timerid, int periodms) override;
  void killtimer(int timerid) override;
  void enddialog(int result) override;
  void appendsystemmenu(int commandid, std::string_view text) override;
  void seticon(int imageid) override;

 private:
  struct control {
    res::controlkind kind;
    unsigned style = 0;
    QWidget* widget = nullptr;
    std::string bytes;                                 // the text last set, as the logic gave it
    QString shown;                                     // how those bytes showed
    std::unordered_set<const QTreeWidgetItem*> items;  // tree views: the items alive
  };

  QWidget* makecontrol(const res::controltemplate& c, const QRect& geometry);
  void connectcontrol(int id, control& c);
  control* find(int id, res::controlkind kind);
  const control* find(int id, res::controlkind kind) const;
  control* findany(int id);
  const control* findany(int id) const;
  QTreeWidget* tree(int id) const;
  QTreeWidgetItem* treenode(int id, platform::treeitem item) const;
  void forget(control& c, const QTreeWidgetItem* item);
  void notify(int id, notifycode code, platform::treeitem item = platform::notreeitem, unsigned state = 0);

  CDialog& logic_;
  QPointer<qtdialog> dialog_;
  std::map<int, control> controls_;
  std::vector<int> taborder_;
  std::map<int, std::unique_ptr<windowtimer>> timers_;
  treeicons treeicons_;  // the pictures every tree item of this window shares
  bool live_ = false;
  bool ended_ = false;
  int result_ = 0;
  // Set while the logic changes a list or tree, whose selection signals are then not its user's.
  bool quiet_ = false;
};

}  // namespace qtui
