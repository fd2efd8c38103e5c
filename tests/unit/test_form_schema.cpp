// The forms' declarations against the vocabulary of their kinds of
// control: the Win32 renderer and the Windows form proxy read a control by
// its kind's words, so a form that declared a word of another kind, or left
// one out, would answer on one screen and fail on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/form.h"
#include "oncology/frm_quesiti.h"
#include "plugin/forms.h"
#include "priority/frm_tempistica.h"
#include "rao/frm_lista_rao.h"

using namespace rgl;

// The registry of the rule's forms: each entry's name is its schema's,
// and its kind is the number a form window carries (win/form_window.h),
// which a tool outside reads: they must not move.
TEST(FormRegistry, EachFormByKindNameAndSchema)
{
    struct Case {
        FormKind kind;
        int stored;
        std::string_view name;
        const FormSchema& schema;
    } cases[] = {
        {FormKind::Tempistica, 1, "frmTempistica", frmTempistica::Schema()},
        {FormKind::Quesiti, 2, "frmQuesiti", frmQuesiti::Schema()},
        {FormKind::ListaRAO, 3, "frmListaRAO", frmListaRAO::Schema()},
    };
    ASSERT_EQ(rule_forms().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const FormInfo& f = rule_forms()[i];
        EXPECT_EQ(f.kind, c.kind) << c.name;
        EXPECT_EQ(static_cast<int>(f.kind), c.stored) << c.name;
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(&f.schema(), &c.schema) << c.name;
        EXPECT_EQ(f.schema().form, f.name);
        EXPECT_EQ(find_rule_form(c.kind), &f) << c.name;
        EXPECT_EQ(find_rule_form(c.name), &f) << c.name;
    }
    EXPECT_EQ(find_rule_form(FormKind::None), nullptr);
    EXPECT_EQ(find_rule_form("frmtempistica"), nullptr);  // names are exact
    EXPECT_EQ(find_rule_form(""), nullptr);

    frmTempistica form;
    EXPECT_EQ(find_rule_form(form), find_rule_form(FormKind::Tempistica));
    EXPECT_EQ(rule_form_kind(form), FormKind::Tempistica);
}

TEST(FormSchema, EachControlAnswersTheWordsOfItsKind)
{
    for (const FormInfo& f : rule_forms())
        for (const ControlDecl& c : f.schema().controls) {
            const FormSchema* s = &f.schema();
            std::vector<Prop> declared, vocabulary(kind_properties(c.kind).begin(), kind_properties(c.kind).end());
            for (const ControlProperty& p : c.properties) declared.push_back(p.id);
            std::sort(declared.begin(), declared.end());
            std::sort(vocabulary.begin(), vocabulary.end());
            EXPECT_EQ(declared, vocabulary) << s->form << " " << (c.name.empty() ? "(the form)" : c.name);
        }
}

TEST(FormSchema, PathsNameAMemberAndAWordOfItsKind)
{
    struct Case {
        const FormSchema& schema;
        std::string_view path;
        std::optional<Prop> found;  // nullopt: no such property
    } cases[] = {
        {frmTempistica::Schema(), "Caption", Prop::Caption},
        {frmTempistica::Schema(), "Text1(1).Text", Prop::Content},
        {frmTempistica::Schema(), "Text1(0).SelLength", Prop::SelLength},
        {frmTempistica::Schema(), "Combo1.ListCount", Prop::ListCount},
        {frmTempistica::Schema(), "Command1(1).Default", Prop::Default},
        {frmTempistica::Schema(), "Text1(2).Text", std::nullopt},     // no third box
        {frmTempistica::Schema(), "Label1(0).Text", std::nullopt},    // a label has a caption
        {frmTempistica::Schema(), "Combo1.SelStart", std::nullopt},   // a word of text boxes
        {frmTempistica::Schema(), "Text", std::nullopt},              // the form has a caption only
        {frmTempistica::Schema(), "Text1(0).text", std::nullopt},     // words are told apart by case
        {frmQuesiti::Schema(), "ComboBox1(5).List", Prop::List},
        {frmListaRAO::Schema(), "Grid1.NoItemsText", Prop::NoItemsText},
        {frmListaRAO::Schema(), "HTMLLabel1.Text", Prop::Content},
        {frmListaRAO::Schema(), "cmdButton(2).Caption", Prop::Caption},
        {frmListaRAO::Schema(), "Grid1.Caption", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = c.schema.resolve(c.path);
        EXPECT_EQ(p ? std::optional<Prop>(p->property->id) : std::nullopt, c.found) << c.schema.form << " " << c.path;
        // And back: the path the renderers build for that member and word.
        if (p) {
            EXPECT_EQ(property_path(p->member.control->member(p->member.index), p->property->id), c.path);
        }
    }
}
