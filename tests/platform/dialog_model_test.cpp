#include <gtest/gtest.h>

#include "platform/dialog_model.h"

namespace {

using namespace platform;

TEST(DialogModel, TemplatesBuildADialogWithChildControls) {
    static const control_template_t controls[] = {
        {6, window_class::button, u"&Yes", ws::visible | ws::tabstop | bs::pushbutton, {10, 50, 50, 14}},
        {7, window_class::button, u"&No", ws::visible | bs::defpushbutton},
        {1298, window_class::static_text, u"", ws::visible},
        {7, window_class::edit, u"second of the same id", 0},
    };
    const dialog_template_t t{138, ws::popup | ws::caption | ds::modalframe | ds::setfont, u"Confirm", u"Segoe UI",
                              9.0f, {0, 0, 200, 80}, controls};
    const auto dialog = build_dialog(t);
    EXPECT_EQ(dialog->resource(), 138);
    EXPECT_EQ(dialog->text(), u"Confirm");
    EXPECT_EQ(dialog->class_name(), window_class::dialog);
    EXPECT_FALSE(dialog->is_child());
    EXPECT_EQ(dialog->font().face, u"Segoe UI");
    EXPECT_FLOAT_EQ(dialog->font().points, 9.0f);
    EXPECT_EQ(dialog->rect().cx, 200);
    ASSERT_EQ(dialog->control_count(), 4u);

    control_t* yes = dialog->item(6);
    ASSERT_NE(yes, nullptr);
    EXPECT_TRUE(yes->is_child());
    EXPECT_EQ(yes->style() & bs::type_mask, bs::pushbutton);
    EXPECT_EQ(yes->rect().y, 50);
    EXPECT_EQ(dialog->item(7)->class_name(), window_class::button);  // the first of an id
    EXPECT_EQ(dialog->item(99), nullptr);
    EXPECT_EQ(dialog->control_at(3)->text(), u"second of the same id");
    EXPECT_EQ(dialog->control_at(4), nullptr);

    yes->set_text(u"&Ja");
    EXPECT_EQ(dialog->item(6)->text(), u"&Ja");
    dialog->set_font({u"Arial", 10.5f, 700, 0});
    EXPECT_EQ(dialog->font().weight, 700);
    control_t& added = dialog->add_control(1300, window_class::edit, es::multiline, u"memo");
    EXPECT_EQ(dialog->item(1300), &added);
}

}  // namespace

namespace {

using namespace platform;

TEST(DialogModel, ComboBoxHoldsLinesWithItemDataAndOneSelection) {
    static const control_template_t controls[] = {
        {1010, window_class::combo_box, u"", ws::visible | ws::vscroll},
        {1011, window_class::button, u"OK", ws::visible},
        {1012, u"COMBOBOX", u"", ws::visible},  // class names ignore case
    };
    const auto dialog = build_dialog({140, ws::popup, u"Options", u"Segoe UI", 9.0f, {}, controls});
    EXPECT_NE(dialog->combo_box(1012), nullptr);
    EXPECT_EQ(dialog->combo_box(1011), nullptr);  // not a combo box
    EXPECT_EQ(dialog->combo_box(99), nullptr);
    combo_box_t* box = dialog->combo_box(1010);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box, dialog->item(1010));
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);

    EXPECT_EQ(box->add_string(u"Off"), 0);
    EXPECT_EQ(box->add_string(u"On"), 1);
    EXPECT_TRUE(box->set_item_data(1, 1012));
    EXPECT_FALSE(box->set_item_data(2, 7));
    EXPECT_EQ(box->item_data(0), 0);
    EXPECT_EQ(box->item_data(1), 1012);
    EXPECT_EQ(box->item_data(2), 0);
    EXPECT_EQ(box->line_text(1), u"On");
    EXPECT_EQ(box->line_text(-1), u"");

    EXPECT_TRUE(box->set_cur_sel(1));
    EXPECT_EQ(box->cur_sel(), 1);
    EXPECT_FALSE(box->set_cur_sel(2));  // outside the list: nothing selected
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);
    EXPECT_TRUE(box->set_cur_sel(0));

    box->reset_content();
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(box->cur_sel(), combo_box_t::no_selection);
    EXPECT_EQ(box->add_string(u"again"), 0);
}

}  // namespace
