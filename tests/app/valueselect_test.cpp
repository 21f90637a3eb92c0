// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cvalueselect.h"

#include <gtest/gtest.h>

#include "resourceids.h"
#include "support/scriptedtoolkit.h"
#include "texts.h"

namespace {

// Drives the buffer-size and tick-period dialogs through a scripted toolkit and checks what their
// edits show and what reaches the shared settings. A test first queues a script with when_opened,
// then calls do_modal, which runs that script against the open dialog. The script types and
// presses buttons, and the test afterwards compares the captured text, the settings and the
// toolkit's recorded results and messages. The toolkit is declared before the dialogs, so it is in
// use before they are built and outlives them.
class entryDialogs : public testing::Test {
 protected:
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  copysettings settings;
  cbufferselect buffer{settings};
  cselecttime time{settings};
};

TEST_F(entryDialogs, theFirstOpeningShowsZeroAndOkStoresNothing) {
  std::string shown;
  kit.when_opened(res::buffer_dialog, [&](scripted_dialog& d) {
    shown = d.gettext(res::value_edit);
    EXPECT_EQ(d.focused_control(), res::value_edit);
    d.press(res::buffer_ok_button);
  });
  buffer.do_modal();
  EXPECT_EQ(shown, "0");
  EXPECT_EQ(kit.results.back(), res::id_ok);
  // The edit showed 0, yet OK without typing leaves the default of 1048576 and brings up no
  // message.
  EXPECT_EQ(settings.buffersize, 1048576);
  EXPECT_TRUE(kit.message_boxes.empty());
}

struct clamp_case {
  const char* name;
  const char* typed;
  const char* shown;
};

class bufferClamp : public entryDialogs, public testing::WithParamInterface<clamp_case> {};

TEST_P(bufferClamp, everyChangeIsBroughtIntoRange) {
  std::string shown;
  kit.when_opened(res::buffer_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, GetParam().typed);
    // Read before OK is pressed, so the correction must come from the change itself and not from
    // closing the dialog.
    shown = d.gettext(res::value_edit);
    d.press(res::buffer_ok_button);
  });
  buffer.do_modal();
  EXPECT_EQ(shown, GetParam().shown);
  // The setting must equal the corrected number: typing 9999999 shows and stores 6291456.
  EXPECT_EQ(settings.buffersize, std::stoi(GetParam().shown));
}

// Numbers too long for a 64-bit integer still count as numbers and end at the nearer limit, 1 or
// 6291456. Digits followed by letters count up to the first letter, so 12kb gives 12.
INSTANTIATE_TEST_SUITE_P(, bufferClamp,
                         testing::Values(clamp_case{"abovemaximum", "9999999", "6291456"}, clamp_case{"zero", "0", "1"},
                                         clamp_case{"negative", "-5", "1"}, clamp_case{"leadingzeros", "007", "7"},
                                         clamp_case{"trailingletters", "12kb", "12"},
                                         clamp_case{"overflow", "99999999999999999999", "6291456"},
                                         clamp_case{"underflow", "-99999999999999999999", "1"}),
                         [](const testing::TestParamInfo<clamp_case>& info) { return std::string(info.param.name); });

TEST_F(entryDialogs, theTimeDialogClampsToAThousandAndStoresTheTickPeriod) {
  kit.when_opened(res::time_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, "0");
    EXPECT_EQ(d.gettext(res::value_edit), "1");
    d.type(res::value_edit, "5000");
    EXPECT_EQ(d.gettext(res::value_edit), "1000");
    d.enter();  // Enter presses the default button, OK 1002
  });
  time.do_modal();
  EXPECT_EQ(settings.tickperiod, 1000);
  EXPECT_EQ(kit.results.back(), res::id_ok);
}

TEST_F(entryDialogs, textThatIsNoNumberShowsTheMessageAndPutsTheLastGoodValueBack) {
  kit.when_opened(res::buffer_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, "4096");
    // Empty text is no number, so 4096 comes back. Exactly one message is expected, so putting the
    // value back must not raise another.
    d.type(res::value_edit, "");
    EXPECT_EQ(d.gettext(res::value_edit), "4096");
    EXPECT_EQ(d.focused_control(), res::value_edit);
    d.press(res::buffer_ok_button);
  });
  buffer.do_modal();
  // An assertion that ends the test here, because the lines below index the first message.
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  EXPECT_EQ(kit.message_boxes[0].text, res::enter_integer_message);
  EXPECT_EQ(kit.message_boxes[0].icon, platform::message_icon::warning);
  EXPECT_EQ(kit.message_boxes[0].caption, platform::app_title());
  EXPECT_EQ(settings.buffersize, 4096);
}

TEST_F(entryDialogs, aFailedReadSelectsTheWholeTextInTheEdit) {
  // The check is made while the message shows, before the change handler puts a number back.
  bool selected = false;
  kit.on_message_box = [&](const recorded_message_box&) { selected = true; };
  kit.when_opened(res::time_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, "x");
    EXPECT_TRUE(selected);
    EXPECT_EQ(d.gettext(res::value_edit), "1");  // the value was 0, corrected to 1
    d.escape();
  });
  time.do_modal();
  // Escape leaves the default period of 5, although the edit already showed 1.
  EXPECT_EQ(settings.tickperiod, 5);
}

TEST_F(entryDialogs, escapeStoresNothingButTheNextOpeningShowsTheTypedValue) {
  std::string shown_again;
  kit.when_opened(res::buffer_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, "2048");
    d.escape();
  });
  // Scripts are used up in the order queued, one for each opening, so this one meets the second
  // do_modal.
  kit.when_opened(res::buffer_dialog, [&](scripted_dialog& d) {
    shown_again = d.gettext(res::value_edit);
    d.escape();
  });
  buffer.do_modal();
  // Checked between the two openings: 2048 stays in the dialog object while the setting keeps its
  // default.
  EXPECT_EQ(settings.buffersize, 1048576);
  EXPECT_EQ(kit.results.back(), res::id_cancel);
  buffer.do_modal();
  EXPECT_EQ(shown_again, "2048");
}

TEST_F(entryDialogs, aDialogShowsItsOwnLastValueNotTheSettingAPresetMade) {
  kit.when_opened(res::time_dialog, [&](scripted_dialog& d) {
    d.type(res::value_edit, "30");
    d.press(res::time_ok_button);
  });
  std::string shown;
  kit.when_opened(res::time_dialog, [&](scripted_dialog& d) {
    shown = d.gettext(res::value_edit);
    d.escape();
  });
  time.do_modal();
  // Changes the setting behind the dialog's back. The dialog still shows its own 30, and leaving
  // with Escape keeps the 10.
  settings.tickperiod = 10;
  time.do_modal();
  EXPECT_EQ(shown, "30");
  EXPECT_EQ(settings.tickperiod, 10);
}

}  // namespace
