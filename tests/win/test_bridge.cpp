// The bridge on its own: VARIANT <-> Variant, host objects through their
// IDispatch, and Evento's Param written back into the caller's array.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "fake_host.h"
#include "win/convert.h"
#include "win/dispatch_object.h"
#include "win/param_array.h"

namespace rgl::test {
namespace {

using win::DispatchObject;
using win::from_variant;
using win::to_variant;

// ---- VARIANT -> Variant ---------------------------------------------------

struct FromCase {
    // what labels a failing expectation; make fills a VARIANT that VariantInit has just cleared;
    // expected is compared with describe() of the result.
    const char* what;
    // make sets vt and the payload only. Whatever it stores stays owned by the globals or by fake.
    std::function<void(VARIANT&)> make;
    const char* expected;  // Variant::describe()
};

// Values that by-reference cases point at.
LONG g_i4 = 7;
// g_bstr holds one BSTR shared by the by-value and by-reference cases.
BSTR g_bstr = nullptr;
VARIANT_BOOL g_bool = VARIANT_TRUE;
// g_inner is an I2 of 12. The BYREF VARIANT case points here, so from_variant must follow the
// inner VARIANT's own type, which yields "Integer 12".
VARIANT g_inner;
// g_dec gets 3.25 from VarDecFromR8 and is read by value and by reference.
DECIMAL g_dec;

// Each case builds a VARIANT, converts it and compares the description. None of these VARIANTs is
// ever cleared, because they only borrow the globals and fake's pointer. VariantClear would free
// g_bstr or release a reference the test never gave them.
TEST(FromVariant, EveryTypeAHostMaySend)
{
    // The BSTR is allocated inside the test so that the SysFreeString at its end pairs with it.
    // Both the BSTR case and the BYREF BSTR case read it and must see "rif".
    g_bstr = SysAllocString(L"rif");
    VariantInit(&g_inner);
    V_VT(&g_inner) = VT_I2;
    V_I2(&g_inner) = 12;
    VarDecFromR8(3.25, &g_dec);
    auto fake = FakeObject::make("Oggetto");

    // Worked cases: 4000000000 is above INT32_MAX (2147483647), so UI4 becomes Double. 1 << 40 =
    // 1099511627776. CY stores the value times 10000, so 125000 gives 12.5. The DECIMAL case sets
    // the payload before vt because a DECIMAL overlays the whole VARIANT and its wReserved shares
    // vt's storage. Setting vt first would see it overwritten. A null BSTR reads as empty text,
    // and a null IDispatch or IUnknown reads as Nothing.
    const FromCase cases[] = {
        {"BSTR", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = g_bstr; }, "Text \"rif\""},
        {"null BSTR", [](VARIANT& v) { V_VT(&v) = VT_BSTR; V_BSTR(&v) = nullptr; }, "Text \"\""},
        {"True", [](VARIANT& v) { V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_TRUE; }, "Boolean True"},
        {"False", [](VARIANT& v) { V_VT(&v) = VT_BOOL; V_BOOL(&v) = VARIANT_FALSE; }, "Boolean False"},
        {"I1", [](VARIANT& v) { V_VT(&v) = VT_I1; V_I1(&v) = -5; }, "Integer -5"},
        {"UI1", [](VARIANT& v) { V_VT(&v) = VT_UI1; V_UI1(&v) = 200; }, "Integer 200"},
        {"I2", [](VARIANT& v) { V_VT(&v) = VT_I2; V_I2(&v) = -300; }, "Integer -300"},
        {"UI2", [](VARIANT& v) { V_VT(&v) = VT_UI2; V_UI2(&v) = 60000; }, "Integer 60000"},
        {"I4", [](VARIANT& v) { V_VT(&v) = VT_I4; V_I4(&v) = -70000; }, "Integer -70000"},
        {"INT", [](VARIANT& v) { V_VT(&v) = VT_INT; V_INT(&v) = 2; }, "Integer 2"},
        {"UI4 in range", [](VARIANT& v) { V_VT(&v) = VT_UI4; V_UI4(&v) = 3; }, "Integer 3"},
        {"UI4 past 32 bits", [](VARIANT& v) { V_VT(&v) = VT_UI4; V_UI4(&v) = 4000000000u; }, "Double 4000000000"},
        {"UINT", [](VARIANT& v) { V_VT(&v) = VT_UINT; V_UINT(&v) = 9; }, "Integer 9"},
        {"I8 in range", [](VARIANT& v) { V_VT(&v) = VT_I8; V_I8(&v) = -3; }, "Integer -3"},
        {"I8 past 32 bits", [](VARIANT& v) { V_VT(&v) = VT_I8; V_I8(&v) = 1LL << 40; }, "Double 1099511627776"},
        {"UI8", [](VARIANT& v) { V_VT(&v) = VT_UI8; V_UI8(&v) = 5; }, "Integer 5"},
        {"R4", [](VARIANT& v) { V_VT(&v) = VT_R4; V_R4(&v) = 1.5f; }, "Double 1.5"},
        {"R8", [](VARIANT& v) { V_VT(&v) = VT_R8; V_R8(&v) = -0.25; }, "Double -0.25"},
        {"CY", [](VARIANT& v) { V_VT(&v) = VT_CY; V_CY(&v).int64 = 125000; }, "Double 12.5"},
        {"DATE", [](VARIANT& v) { V_VT(&v) = VT_DATE; V_DATE(&v) = 45000.5; }, "Double 45000.5"},
        {"DECIMAL", [](VARIANT& v) { V_DECIMAL(&v) = g_dec; V_VT(&v) = VT_DECIMAL; }, "Double 3.25"},
        {"Empty", [](VARIANT& v) { V_VT(&v) = VT_EMPTY; }, "Empty"},
        {"Null", [](VARIANT& v) { V_VT(&v) = VT_NULL; }, "Null"},
        {"Nothing", [](VARIANT& v) { V_VT(&v) = VT_DISPATCH; V_DISPATCH(&v) = nullptr; }, "Nothing"},
        {"IDispatch", [&](VARIANT& v) { V_VT(&v) = VT_DISPATCH; V_DISPATCH(&v) = fake.get(); }, "Object"},
        {"IUnknown", [&](VARIANT& v) { V_VT(&v) = VT_UNKNOWN; V_UNKNOWN(&v) = fake.get(); }, "Object"},
        {"null IUnknown", [](VARIANT& v) { V_VT(&v) = VT_UNKNOWN; V_UNKNOWN(&v) = nullptr; }, "Nothing"},
        {"BYREF I4", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_I4; V_I4REF(&v) = &g_i4; }, "Integer 7"},
        {"BYREF BSTR", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_BSTR; V_BSTRREF(&v) = &g_bstr; }, "Text \"rif\""},
        {"BYREF BOOL", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_BOOL; V_BOOLREF(&v) = &g_bool; }, "Boolean True"},
        {"BYREF VARIANT", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_VARIANT; V_VARIANTREF(&v) = &g_inner; }, "Integer 12"},
        {"BYREF DECIMAL", [](VARIANT& v) { V_VT(&v) = VT_BYREF | VT_DECIMAL; V_DECIMALREF(&v) = &g_dec; }, "Double 3.25"},
    };
    for (const FromCase& c : cases) {
        VARIANT v;
        VariantInit(&v);
        // c.make fills v in place; v goes out of scope uncleared at the end of each iteration.
        c.make(v);
        // The converted Variant is a temporary, destroyed right after describe(). Any reference it
        // took on fake is given back there.
        EXPECT_EQ(from_variant(v).describe(), c.expected) << c.what;
    }
    // The IDispatch and IUnknown cases each wrapped fake. A count of 1 means every reference
    // from_variant took was released with its Variant.
    EXPECT_EQ(fake->refs(), 1u) << "objects converted and dropped give their reference back";
    // Freed only after the loop, since the BYREF BSTR case still reads g_bstr through its address.
    SysFreeString(g_bstr);
}

// VT_ERROR with DISP_E_PARAMNOTFOUND (the value COM passes for an omitted optional argument) has
// no Variant form, so from_variant must throw Failure rather than return a value.
TEST(FromVariant, ValuesTheRuleCannotUseFail)
{
    VARIANT error;
    VariantInit(&error);
    V_VT(&error) = VT_ERROR;
    V_ERROR(&error) = DISP_E_PARAMNOTFOUND;
    EXPECT_THROW(from_variant(error), Failure);

    VARIANT null_ref;
    VariantInit(&null_ref);
    V_VT(&null_ref) = VT_BYREF | VT_I4;
    // A BYREF with a null pointer: from_variant must throw instead of dereferencing it.
    V_I4REF(&null_ref) = nullptr;
    EXPECT_THROW(from_variant(null_ref), Failure);
}

// Joins describe() of each item with ", " in storage order; an empty array gives "".
std::string describe_items(const Array& a)
{
    std::string out;
    // out.empty() is the first-item test, so no separator is put before the first description.
    for (const Variant& v : a.items) out += (out.empty() ? "" : ", ") + v.describe();
    return out;
}

TEST(FromVariant, ArraysKeepBoundsDimensionsAndOrder)
{
    // Param(i) as the host indexes it: a lower bound of 1 stays 1.
    UniqueVariant one = vI4(1), x = vStr(L"x");
    // make_array's second argument is the lower bound, so the items sit at indexes 1 and 2.
    win::SafeArray based(make_array({one.get(), x.get()}, 1));
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ARRAY | VT_VARIANT;
    // v only borrows based's SAFEARRAY and is never cleared, so based remains its owner.
    V_ARRAY(&v) = based.get();
    Variant a = from_variant(v);
    ASSERT_TRUE(a.is_array());
    ASSERT_EQ(a.to_array().bounds.size(), 1u);
    EXPECT_EQ(a.to_array().bounds[0].lower, 1);
    EXPECT_EQ(describe_items(a.to_array()), "Integer 1, Text \"x\"");
    // at() indexes with the array's own lower bound: index 2 minus lower bound 1 is offset 1, the
    // second item.
    EXPECT_EQ(a.to_array().at(2).describe(), "Text \"x\"");

    // By reference, through pparray, as a compiled host passes Param().
    SAFEARRAY* p = based.get();
    V_VT(&v) = VT_BYREF | VT_ARRAY | VT_VARIANT;
    V_ARRAYREF(&v) = &p;
    EXPECT_EQ(describe_items(from_variant(v).to_array()), "Integer 1, Text \"x\"");

    // A typed array.
    SAFEARRAYBOUND b3{3, 0};
    win::SafeArray longs(SafeArrayCreate(VT_I4, 1, &b3));
    for (LONG i = 0; i < 3; ++i) {
        LONG n = 10 * i;
        // SafeArrayPutElement copies n into element i, giving 0, 10 and 20.
        SafeArrayPutElement(longs.get(), &i, &n);
    }
    V_VT(&v) = VT_ARRAY | VT_I4;
    V_ARRAY(&v) = longs.get();
    EXPECT_EQ(describe_items(from_variant(v).to_array()), "Integer 0, Integer 10, Integer 20");

    // An array not dimensioned yet: no dimensions, so Param(0) fails.
    V_VT(&v) = VT_ARRAY | VT_VARIANT;
    // A null SAFEARRAY stands for a script array not yet dimensioned. It converts to an array with
    // no bounds, on which any at() fails.
    V_ARRAY(&v) = nullptr;
    Variant none = from_variant(v);
    EXPECT_TRUE(none.to_array().bounds.empty());
    EXPECT_THROW(none.to_array().at(0), Failure);
}

TEST(FromVariant, TwoDimensionsRoundTrip)
{
    auto a = std::make_shared<Array>();
    // Bounds are {lower, count}: two rows from 1 and three columns from 5, so 2 × 3 = 6 items.
    a->bounds = {{1, 2}, {5, 3}};
    for (int32_t i = 0; i < 6; ++i) a->items.emplace_back(i);
    UniqueVariant v = to_variant(Variant(a));
    ASSERT_EQ(V_VT(v.get()), VT_ARRAY | VT_VARIANT);
    SAFEARRAY* sa = V_ARRAY(v.get());
    ASSERT_EQ(SafeArrayGetDim(sa), 2u);
    LONG lower = 0, upper = 0;
    // SafeArrayGetLBound numbers dimensions from 1, so dimension 1 here is bounds[0].
    SafeArrayGetLBound(sa, 1, &lower);
    SafeArrayGetUBound(sa, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 2);
    SafeArrayGetLBound(sa, 2, &lower);
    SafeArrayGetUBound(sa, 2, &upper);
    EXPECT_EQ(lower, 5);
    // The SAFEARRAY keeps upper bounds: lower 5 + count 3 − 1 = 7.
    EXPECT_EQ(upper, 7);

    // Converting back must recover counts from the SAFEARRAY's lower and upper bounds: 7 − 5 + 1 =
    // 3.
    Variant back = from_variant(*v);
    const Array& b = back.to_array();
    ASSERT_EQ(b.bounds.size(), 2u);
    EXPECT_EQ(b.bounds[0].lower, 1);
    EXPECT_EQ(b.bounds[0].count, 2u);
    EXPECT_EQ(b.bounds[1].lower, 5);
    EXPECT_EQ(b.bounds[1].count, 3u);
    // The items return in the order they went out, so to_variant and from_variant lay the elements
    // out the same way.
    EXPECT_EQ(describe_items(b), "Integer 0, Integer 1, Integer 2, Integer 3, Integer 4, Integer 5");
    // Param of two dimensions is not Param: element access fails.
    EXPECT_THROW(back.to_array().at(1), Failure);
}

// Arrays at the edges of their shape come back as they went, whatever
// their lower bounds: the smallest and largest LONG included, empty or not,
// in one or two dimensions.
TEST(FromVariant, EveryShapeKeepsItsBounds)
{
    // At the edges, {kMin, 0} would have an upper bound of kMin − 1, and {kMax, 1} has kMax as
    // both its lower and upper bound. The first value fits no LONG.
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    const std::vector<std::vector<Array::Bound>> shapes = {
        {{kMin, 0}}, {{kMin, 1}}, {{kMin, 3}}, {{kMax, 0}}, {{kMax, 1}}, {{-1, 2}}, {{0, 0}},
        {{kMin, 0}, {kMax, 1}}, {{kMin, 2}, {kMin, 0}}, {{kMax, 1}, {kMin, 2}},
    };
    for (const auto& shape : shapes) {
        auto a = std::make_shared<Array>();
        a->bounds = shape;
        std::size_t n = 1;
        // n is the product of the counts; any zero count makes it 0. For example, {{kMin, 2},
        // {kMin, 0}} has no items.
        for (const auto& b : shape) n *= b.count;
        for (std::size_t i = 0; i < n; ++i) a->items.emplace_back(static_cast<int32_t>(i));
        std::string what;
        // what labels each shape, e.g. "(-1, 2)" or "(-2147483648, 0)(2147483647, 1)".
        for (const auto& b : shape) what += "(" + std::to_string(b.lower) + ", " + std::to_string(b.count) + ")";

        // v owns the SAFEARRAY built from a and is used both for the round trip and as the Param
        // below.
        UniqueVariant v = to_variant(Variant(a));
        const Variant back = from_variant(*v);
        const Array& b = back.to_array();
        ASSERT_EQ(b.bounds.size(), shape.size()) << what;
        for (std::size_t d = 0; d < shape.size(); ++d) {
            EXPECT_EQ(b.bounds[d].lower, shape[d].lower) << what;
            EXPECT_EQ(b.bounds[d].count, shape[d].count) << what;
        }
        EXPECT_EQ(describe_items(b), describe_items(*a)) << what;

        // As Evento's Param: the rule's copy has the same elements, and
        // writing back leaves the caller's array as it was.
        win::ParamArray param(v.get());
        EXPECT_EQ(param.value().to_array().items.size(), n) << what;
        param.write_back();
        // After the write back, the caller's SAFEARRAY still has as many dimensions as the shape.
        EXPECT_EQ(V_ARRAY(v.get())->cDims, shape.size()) << what;
    }
}

// ---- Variant -> VARIANT ---------------------------------------------------

TEST(ToVariant, EachValueAsTheHostExpectsIt)
{
    EXPECT_EQ(show(*to_variant(Variant())), "EMPTY");
    EXPECT_EQ(show(*to_variant(Variant::null())), "NULL");
    // VARIANT_TRUE is −1 and VARIANT_FALSE is 0, as show prints them.
    EXPECT_EQ(show(*to_variant(Variant(true))), "BOOL -1");
    EXPECT_EQ(show(*to_variant(Variant(false))), "BOOL 0");
    EXPECT_EQ(show(*to_variant(Variant(int32_t{1}))), "I4 1");
    // show prints R8 with six decimals, so 2.5 reads as "2.500000".
    EXPECT_EQ(show(*to_variant(Variant(2.5))), "R8 2.500000");
    EXPECT_EQ(show(*to_variant(Variant(u"città"))), "BSTR citt?");
    EXPECT_EQ(show(*to_variant(Variant::nothing())), "NOTHING");
}

// A HostObject that is not backed by an IDispatch. Its members do nothing; it gives to_variant an
// object it has no COM interface to hand back.
class ForeignObject final : public HostObject {
public:
    Variant get(TextView) override { return {}; }
    void put(TextView, const Variant&) override {}
    Variant call(TextView, std::span<Variant>) override { return {}; }
    std::vector<Variant> enumerate() override { return {}; }
};

TEST(ToVariant, HostObjectsGoBackAsThemselves)
{
    auto fake = FakeObject::make("Riga");
    {
        // The VARIANT from vDisp is a temporary. The Variant o keeps its own reference to fake
        // through the wrapper.
        Variant o = from_variant(*vDisp(fake.get()));
        UniqueVariant v = to_variant(o);
        // The same IDispatch pointer goes back, not a new wrapper around it.
        EXPECT_EQ(V_DISPATCH(v.get()), static_cast<IDispatch*>(fake.get()));
        EXPECT_EQ(fake->refs(), 3u);  // ours, the wrapper's, the VARIANT's
    }
    // Leaving the block destroys o and v; both references they held are given back.
    EXPECT_EQ(fake->refs(), 1u);
    // An object not reached through IDispatch cannot become a VARIANT, so to_variant throws
    // Failure.
    EXPECT_THROW(to_variant(Variant(Object(std::make_shared<ForeignObject>()))), Failure);
}

// ---- Host objects through IDispatch ----------------------------------------

TEST(DispatchObject, GetPutCallByName)
{
    auto line = FakeObject::make("Riga");
    // prop returns the fake, so properties chain. MassimaQtPerRicetta starts Empty, so the put
    // below must change it.
    line->prop(L"Tipo", vI4(2)).prop(L"MassimaQtPerRicetta", vEmpty());
    std::vector<std::string> seen;
    // The handler gets each argument as a VARIANT* and reads its value through V_VARIANTREF,
    // because the arguments arrive by reference.
    line->method(L"AddNotaPrescrizioneFissa", [&](std::span<VARIANT*> args, VARIANT*) {
        // 16396 is 0x400C, VT_BYREF (0x4000) | VT_VARIANT (0x000C).
        for (VARIANT* a : args) seen.push_back(std::to_string(V_VT(a)) + " " + show(*V_VARIANTREF(a)));
        return S_OK;
    });
    {
        // ComPtr::copy adds a reference, hence 2: the test's and o's.
        DispatchObject o(ComPtr<IDispatch>::copy(line.get()));
        EXPECT_EQ(line->refs(), 2u);
        // Asking for "tipo" finds "Tipo"; the fake's log records the member under its registered
        // name.
        EXPECT_EQ(o.get(u"tipo").describe(), "Integer 2") << "names match without regard to case";
        o.put(u"MassimaQtPerRicetta", Variant(int32_t{1}));
        EXPECT_EQ(show(line->value(L"MassimaQtPerRicetta")), "I4 1");
        Variant args[] = {Variant(u"nota"), Variant(int32_t{3})};
        // The array binds to a span, so any value the host writes back can reach args.
        o.call(u"AddNotaPrescrizioneFissa", args);
    }
    // Destroying o at the end of the block released its reference.
    EXPECT_EQ(line->refs(), 1u);
    // Arguments arrive in call order, each by reference (VT_BYREF|VT_VARIANT).
    EXPECT_EQ(seen, (std::vector<std::string>{"16396 BSTR nota", "16396 I4 3"}));
    EXPECT_EQ(line->log(), (std::vector<std::string>{"get Tipo", "put MassimaQtPerRicetta", "call AddNotaPrescrizioneFissa"}));
}

TEST(DispatchObject, WrittenBackArgumentsComeBack)
{
    auto items = FakeObject::make("Items");
    // Leggi clears the first argument's target before storing a new BSTR, so the old "prima"
    // string is freed, then returns True.
    items->method(L"Leggi", [](std::span<VARIANT*> args, VARIANT* result) {
        VARIANT* target = V_VARIANTREF(args[0]);
        VariantClear(target);
        V_VT(target) = VT_BSTR;
        V_BSTR(target) = SysAllocString(L"scritto");
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        return S_OK;
    });
    auto other = FakeObject::make("Altro");
    DispatchObject o(ComPtr<IDispatch>::copy(items.get()));
    // kept wraps other. It is passed as the second argument, which Leggi does not touch.
    Variant kept = from_variant(*vDisp(other.get()));
    Variant args[] = {Variant(u"prima"), kept};
    EXPECT_EQ(o.call(u"Leggi", args).describe(), "Boolean True");
    // The written-back BSTR replaces the caller's "prima" in args[0].
    EXPECT_EQ(args[0].describe(), "Text \"scritto\"");
    // Only arguments the host changed are rebuilt; an untouched object stays the same wrapper.
    EXPECT_TRUE(args[1].same_as(kept)) << "an object the host left alone keeps its identity";
}

TEST(DispatchObject, HostFailuresBecomeFailuresNamingTheMember)
{
    auto paziente = FakeObject::make("Paziente");
    // failing makes reading CodiceRegione fail with that description.
    paziente->failing(L"CodiceRegione", L"archivio non disponibile");
    DispatchObject o(ComPtr<IDispatch>::copy(paziente.get()));
    try {
        o.get(u"CodiceRegione");
        FAIL() << "no failure";
    } catch (const Failure& f) {
        // The Failure carries both the member's name and the host's own description.
        EXPECT_NE(std::string(f.what()).find("CodiceRegione"), std::string::npos) << f.what();
        EXPECT_NE(std::string(f.what()).find("archivio non disponibile"), std::string::npos) << f.what();
    }
    try {
        // A member the object does not have also fails, and the failure names the member.
        o.get(u"Inesistente");
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("Inesistente"), std::string::npos) << f.what();
    }
    // Still 2, the test's and o's: neither failure left a reference behind.
    EXPECT_EQ(paziente->refs(), 2u);
}

TEST(DispatchObject, EnumeratesThroughNewEnum)
{
    auto a = FakeObject::make("A");
    auto b = FakeObject::make("B");
    auto lista = FakeObject::make("Lista");
    {
        std::vector<UniqueVariant> items;
        items.push_back(vDisp(a.get()));
        items.push_back(vDisp(b.get()));
        items.push_back(vStr(L"testo"));
        // lista takes the VARIANTs, and with them the references to a and b that vDisp gave.
        lista->items(std::move(items));
    }
    {
        DispatchObject o(ComPtr<IDispatch>::copy(lista.get()));
        // enumerate goes through the collection's enumerator and returns one Variant per item,
        // objects and text alike.
        std::vector<Variant> got = o.enumerate();
        ASSERT_EQ(got.size(), 3u);
        // dispatch_of gives the IDispatch behind an object Variant; each item is the host's own
        // object, not a copy.
        EXPECT_EQ(win::dispatch_of(got[0]), static_cast<IDispatch*>(a.get()));
        EXPECT_EQ(win::dispatch_of(got[1]), static_cast<IDispatch*>(b.get()));
        EXPECT_EQ(got[2].describe(), "Text \"testo\"");
        EXPECT_EQ(live_enumerators(), 0) << "the enumerator is released once read";
        // a was given no items, so enumerating it throws Failure.
        EXPECT_THROW(DispatchObject(ComPtr<IDispatch>::copy(a.get())).enumerate(), Failure) << "not a collection";
    }
    // With got destroyed and lista's items cleared, nothing holds a or b except the test, hence 1
    // each.
    lista->items({});
    EXPECT_EQ(a->refs(), 1u);
    EXPECT_EQ(b->refs(), 1u);
}

// ---- Param written back ------------------------------------------------------

enum class ParamForm { ByRefArray, RefToArray, RefToArrayRef, ArrayByValue };

// Names a form in failure messages; "?" is reached only for a value outside the four enumerators.
const char* name_of(ParamForm f)
{
    switch (f) {
    case ParamForm::ByRefArray: return "VT_BYREF|VT_ARRAY|VT_VARIANT";
    case ParamForm::RefToArray: return "VT_BYREF|VT_VARIANT -> VT_ARRAY|VT_VARIANT";
    case ParamForm::RefToArrayRef: return "VT_BYREF|VT_VARIANT -> VT_BYREF|VT_ARRAY|VT_VARIANT";
    case ParamForm::ArrayByValue: return "VT_ARRAY|VT_VARIANT";
    }
    return "?";
}

// The caller's side of Param: its array, fixed in size as a script's Dim
// a(2) is, and the VARIANT that carries it in the chosen form.
struct CallerParam {
    // The array is marked FADF_STATIC | FADF_FIXEDSIZE, as a script's Dim a(2) is. Any attempt to
    // redimension or reallocate it then fails instead of quietly handing back a new array.
    CallerParam(ParamForm form, std::initializer_list<const VARIANT*> items) : array(make_array(items))
    {
        array->fFeatures |= FADF_STATIC | FADF_FIXEDSIZE;
        // p is the pointer the by-reference forms point at. The test later checks that it still
        // equals array.
        p = array;
        VariantInit(&holder);
        VariantInit(&arg);
        // Four ways a caller can pass the array. In RefToArray and RefToArrayRef, holder is the
        // intermediate VARIANT that arg points at.
        switch (form) {
        case ParamForm::ByRefArray:
            V_VT(&arg) = VT_BYREF | VT_ARRAY | VT_VARIANT;
            V_ARRAYREF(&arg) = &p;
            break;
        case ParamForm::RefToArray:
            V_VT(&holder) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(&holder) = p;
            V_VT(&arg) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&arg) = &holder;
            break;
        case ParamForm::RefToArrayRef:
            V_VT(&holder) = VT_BYREF | VT_ARRAY | VT_VARIANT;
            V_ARRAYREF(&holder) = &p;
            V_VT(&arg) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&arg) = &holder;
            break;
        // ArrayByValue shares the caller's SAFEARRAY itself. Any write back can only go into its
        // elements.
        case ParamForm::ArrayByValue:
            V_VT(&arg) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(&arg) = p;
            break;
        }
    }
    // Copies are deleted because arg and holder point at this object's own p and holder. A copy
    // would point into the original.
    CallerParam(const CallerParam&) = delete;
    CallerParam& operator=(const CallerParam&) = delete;
    ~CallerParam()
    {
        // The flags are cleared first so that SafeArrayDestroy frees the array and its elements.
        array->fFeatures &= ~(FADF_STATIC | FADF_FIXEDSIZE);
        SafeArrayDestroy(array);
    }

    // element reads pvData directly: i is an offset from the first element, whatever the lower
    // bound.
    VARIANT& element(LONG i) const { return static_cast<VARIANT*>(array->pvData)[i]; }

    // array is owned here and destroyed in the destructor.
    SAFEARRAY* array;
    // p is the pointer that V_ARRAYREF points at in the by-reference forms.
    SAFEARRAY* p;
    // holder is the intermediate VARIANT; it stays Empty in the ByRefArray and ArrayByValue forms.
    VARIANT holder;
    // arg is the VARIANT handed to ParamArray.
    VARIANT arg;
};

TEST(ParamArray, ChangedElementsLandInTheCallersArray)
{
    for (ParamForm form : {ParamForm::ByRefArray, ParamForm::RefToArray, ParamForm::RefToArrayRef, ParamForm::ArrayByValue}) {
        auto line = FakeObject::make("Riga");
        UniqueVariant l = vDisp(line.get()), flag = vBool(false), text = vStr(L"invariato");
        CallerParam caller(form, {l.get(), flag.get(), text.get()});
        // The BSTR pointer is kept, not the text, so the check shows the unchanged element was not
        // even rewritten with a copy.
        const BSTR text_before = V_BSTR(&caller.element(2));
        // Counted after the caller's array holds its VARIANTs; writing back must leave this count
        // as it is.
        const ULONG refs_before = line->refs();
        {
            // param is destroyed at the end of the block, so every check below sees the caller's
            // array after the ParamArray is gone.
            win::ParamArray param(&caller.arg);
            Array& a = param.value().to_array();
            ASSERT_EQ(a.items.size(), 3u) << name_of(form);
            // Only element 1 changes, from False to True; elements 0 and 2 are left as they were.
            a.at(1) = true;
            param.write_back();
        }
        EXPECT_EQ(caller.p, caller.array) << name_of(form) << ": the array itself is never replaced";
        // Still three elements: the write back never redimensions the fixed array.
        EXPECT_EQ(caller.array->rgsabound[0].cElements, 3u) << name_of(form);
        EXPECT_EQ(show(caller.element(1)), "BOOL -1") << name_of(form);
        EXPECT_EQ(V_DISPATCH(&caller.element(0)), static_cast<IDispatch*>(line.get())) << name_of(form);
        EXPECT_EQ(V_BSTR(&caller.element(2)), text_before) << name_of(form) << ": unchanged elements are left alone";
        // Unchanged, so the untouched object element was neither released nor added to.
        EXPECT_EQ(line->refs(), refs_before) << name_of(form);
    }
}

TEST(ParamArray, AnythingButAnArrayGivesAValueWithoutElements)
{
    UniqueVariant n = vI4(5);
    // A VARIANT that is not an array gives its plain value, with no elements to write back.
    win::ParamArray param(n.get());
    EXPECT_EQ(param.value().describe(), "Integer 5");
    // write_back on such a value leaves the caller's VARIANT as it was.
    param.write_back();
    EXPECT_EQ(show(*n), "I4 5");

    // A null VARIANT pointer gives an Empty value.
    win::ParamArray none(nullptr);
    EXPECT_TRUE(none.value().is_empty());
}

} // namespace
} // namespace rgl::test
