/*
 * Turns one queued AT-SPI call into an answer, using a finished tree of objects and the window's
 * place on the bus and screen. The path selects an object, the interface selects a handler, and
 * the handler gives back a D-Bus reply, a named error or an effect. Nothing is changed here:
 * clicks, focus moves and text edits are described as effects for the caller to carry out, and a
 * new application id is likewise handed back. Text offsets are counted in characters on the bus
 * but in bytes in the tree's selection, so the text handlers convert between the two.
 */
#include "atspi_answer.hpp"

#include <cmath>
#include <vector>

#include "atspi_text.hpp"
#include "pelk_ui/a11y_codes.hpp"

namespace pelk_ui::atspi {
namespace {

// The path AT-SPI uses for "no object"; null_ref pairs it with an empty bus name.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kNotSupported = "org.freedesktop.DBus.Error.NotSupported";
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// AT-SPI's coordinate types and component layers.
constexpr std::uint32_t kCoordScreen = 0;
// Values other than this and the screen type are taken by extents as relative to the parent.
constexpr std::uint32_t kCoordWindow = 1;
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;

// The value is stored as it comes, normally still floating from g_variant_new; no reference is
// taken here.
Answer reply(GVariant* value) {
    Answer answer;
    answer.reply = value;
    return answer;
}

// For calls that cannot be answered at all. A request that is understood but declined, such as an
// edit in a read-only field, gets an ordinary reply of FALSE instead.
Answer failure(const char* name, std::string text) {
    Answer answer;
    answer.error_name = name;
    answer.error_text = std::move(text);
    return answer;
}

// Leaves `reply` and the error fields unset, so the answer says what to do and not how it went.
Answer effect(Effect what) {
    Answer answer;
    answer.effect = std::move(what);
    return answer;
}

// Serves a single call on a single object. It keeps references to its arguments, so it must not
// outlive the tree, the place or the object; answer_call uses it as a temporary.
class Answerer {
  public:
    Answerer(const Tree& tree, const Place& place, const Object& object)
        : tree_(tree), place_(place), object_(object) {}

    // The handlers unpack parameters with fixed format strings, and g_variant_get requires the
    // value to have the matching type, so a method must arrive with the signature its handler
    // reads.
    Answer call(const Call& call) {
        if (call.interface == "org.freedesktop.DBus.Properties") return properties(call);
        if (call.interface == "org.a11y.atspi.Accessible") return accessible(call);
        if (call.interface == "org.a11y.atspi.Application") return application(call);
        if (call.interface == "org.a11y.atspi.Component") return component(call);
        if (call.interface == "org.a11y.atspi.Action") return action(call);
        if (call.interface == "org.a11y.atspi.Text") return text(call);
        if (call.interface == "org.a11y.atspi.EditableText") return editable(call);
        return failure(kUnknownMethod, "no such interface");
    }

  private:
    // The application is the root of the tree, the object without a parent. It stands at index 0,
    // which GetApplication and GetLayer rely on.
    bool is_application() const { return object_.parent < 0; }

    GVariant* ref(const std::string& path) const {
        return g_variant_new("(so)", place_.bus_name.c_str(), path.c_str());
    }
    GVariant* null_ref() const { return g_variant_new("(so)", "", kNullPath); }
    GVariant* ref_of(int index) const { return ref(tree_.objects[index].path); }

    // The root's parent lies outside this tree: it is the desktop, on another bus name. While that
    // name is empty, the answer is the null reference.
    GVariant* parent_ref() const {
        if (object_.parent >= 0) return ref_of(object_.parent);
        if (place_.desktop_name.empty()) return null_ref();
        return g_variant_new("(so)", place_.desktop_name.c_str(), place_.desktop_path.c_str());
    }

    // AT-SPI sends the 64 state bits as two 32-bit words, low word first. State 33, for example,
    // becomes bit 1 of the second word.
    GVariant* states() const {
        GVariantBuilder words;
        g_variant_builder_init(&words, G_VARIANT_TYPE("au"));
        g_variant_builder_add(&words, "u", std::uint32_t(object_.states & 0xffffffffu));
        g_variant_builder_add(&words, "u", std::uint32_t(object_.states >> 32));
        return g_variant_builder_end(&words);
    }

    // What is announced here has to match the conditions in property() and the handlers: Action
    // needs a control id, Text and EditableText need a text input. Otherwise readers would call
    // interfaces that then answer with NotSupported.
    std::vector<const char*> interfaces() const {
        std::vector<const char*> out{"org.a11y.atspi.Accessible"};
        if (is_application()) {
            out.push_back("org.a11y.atspi.Application");
            return out;
        }
        out.push_back("org.a11y.atspi.Component");
        if (!object_.control_id.empty()) out.push_back("org.a11y.atspi.Action");
        if (object_.text_input) {
            out.push_back("org.a11y.atspi.Text");
            out.push_back("org.a11y.atspi.EditableText");
        }
        return out;
    }

    // The property's value, or null when the interface has no such property here.
    GVariant* property(std::string_view interface, std::string_view name) const {
        if (interface == "org.a11y.atspi.Accessible") {
            if (name == "Name") return g_variant_new_string(object_.name.c_str());
            if (name == "Description") return g_variant_new_string(object_.description.c_str());
            if (name == "Parent") return parent_ref();
            if (name == "ChildCount") return g_variant_new_int32(int(object_.children.size()));
            if (name == "Locale") return g_variant_new_string("");
            if (name == "AccessibleId") return g_variant_new_string(object_.control_id.c_str());
        } else if (interface == "org.a11y.atspi.Application" && is_application()) {
            if (name == "ToolkitName") return g_variant_new_string("pelk_ui");
            if (name == "Version") return g_variant_new_string("1.0");
            if (name == "AtspiVersion") return g_variant_new_string("2.1");
            if (name == "Id") return g_variant_new_int32(place_.application_id);
        } else if (interface == "org.a11y.atspi.Action" && !object_.control_id.empty()) {
            if (name == "NActions") return g_variant_new_int32(1);
        } else if (interface == "org.a11y.atspi.Text" && object_.text_input) {
            // Characters, not bytes: "é" takes two bytes in UTF-8 and counts as one.
            if (name == "CharacterCount") return g_variant_new_int32(int(char_count(object_.text)));
            // The caret is the moving end of the selection, its focus, kept as a byte offset. In
            // "éa" with the focus at byte 2, the caret is reported as 1.
            if (name == "CaretOffset")
                return g_variant_new_int32(
                    int(char_of_byte(object_.text, object_.selection.focus)));
        }
        return nullptr;
    }

    Answer properties(const Call& call) {
        if (call.member == "Get") {
            const char* interface = nullptr;
            const char* name = nullptr;
            // The "&s" form borrows the strings from the parameters, so they are not freed and are
            // valid only while the parameters are.
            g_variant_get(call.parameters, "(&s&s)", &interface, &name);
            GVariant* value = property(interface, name);
            if (!value) return failure(kInvalidArgs, std::string("no property ") + name);
            // The "v" takes over the floating value from property(), so it needs no release of its
            // own.
            return reply(g_variant_new("(v)", value));
        }
        if (call.member == "GetAll") {
            const char* interface = nullptr;
            g_variant_get(call.parameters, "(&s)", &interface);
            // These are all the names property() knows, across its interfaces; those that don't
            // belong to the asked interface come back null and are left out. A property added
            // there must be added here too, or GetAll will miss it. An unknown interface gives an
            // empty dictionary, not an error.
            static const char* const kNames[] = {
                "Name",         "Description",    "Parent",     "ChildCount",   "Locale",
                "AccessibleId", "ToolkitName",    "Version",    "AtspiVersion", "Id",
                "NActions",     "CharacterCount", "CaretOffset"};
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
            for (const char* name : kNames) {
                if (GVariant* value = property(interface, name))
                    g_variant_builder_add(&all, "{sv}", name, value);
            }
            return reply(g_variant_new("(a{sv})", &all));
        }
        if (call.member == "Set") {
            const char* interface = nullptr;
            const char* name = nullptr;
            GVariant* value = nullptr;
            // Unlike the borrowed strings, "v" hands out a new reference, which is released below
            // on both outcomes.
            g_variant_get(call.parameters, "(&s&sv)", &interface, &name, &value);
            // The application's Id is the one writable property, and only as an int32; the type
            // test is what allows the g_variant_get_int32 further down.
            bool id = std::string_view(interface) == "org.a11y.atspi.Application" &&
                      std::string_view(name) == "Id" && is_application() &&
                      g_variant_is_of_type(value, G_VARIANT_TYPE_INT32);
            Answer answer = id ? reply(g_variant_new("()"))
                               : failure(kInvalidArgs, "the property cannot be written");
            // The place is read-only here, so the new id travels in the answer. It has to be read
            // before the value is released.
            if (id) answer.new_application_id = g_variant_get_int32(value);
            g_variant_unref(value);
            return answer;
        }
        return failure(kUnknownMethod, "no such method");
    }

    Answer accessible(const Call& call) {
        const std::string_view m = call.member;
        if (m == "GetChildAtIndex") {
            std::int32_t i = 0;
            g_variant_get(call.parameters, "(i)", &i);
            // The sign is tested before the cast, because -1 as a size would be huge. An index out
            // of range gets the null reference and not an error.
            bool inside = i >= 0 && std::size_t(i) < object_.children.size();
            return reply(
                g_variant_new("(@(so))", inside ? ref_of(object_.children[i]) : null_ref()));
        }
        if (m == "GetChildren") {
            GVariantBuilder children;
            g_variant_builder_init(&children, G_VARIANT_TYPE("a(so)"));
            for (int child : object_.children)
                g_variant_builder_add_value(&children, ref_of(child));
            return reply(g_variant_new("(a(so))", &children));
        }
        // The application has no siblings in this tree, so its index is -1.
        if (m == "GetIndexInParent")
            return reply(g_variant_new("(i)", is_application() ? -1 : object_.index_in_parent));
        // An empty list still needs its element type, which the "@a(ua(so))" annotation gives to
        // the parser.
        if (m == "GetRelationSet") return reply(g_variant_new_parsed("(@a(ua(so)) [],)"));
        if (m == "GetRole") return reply(g_variant_new("(u)", object_.role));
        if (m == "GetRoleName" || m == "GetLocalizedRoleName")
            return reply(g_variant_new("(s)", object_.role_name.c_str()));
        if (m == "GetState") return reply(g_variant_new("(@au)", states()));
        if (m == "GetAttributes") {
            GVariantBuilder attributes;
            g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
            if (!object_.control_id.empty())
                g_variant_builder_add(&attributes, "{ss}", "id", object_.control_id.c_str());
            return reply(g_variant_new("(a{ss})", &attributes));
        }
        // Index 0 is the application, whichever object was asked.
        if (m == "GetApplication") return reply(g_variant_new("(@(so))", ref_of(0)));
        if (m == "GetInterfaces") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const char* name : interfaces()) g_variant_builder_add(&names, "s", name);
            return reply(g_variant_new("(as)", &names));
        }
        return failure(kUnknownMethod, "no such method");
    }

    Answer application(const Call& call) {
        if (!is_application()) return failure(kNotSupported, "not the application");
        if (call.member == "GetLocale") return reply(g_variant_new("(s)", "C"));
        // Everything goes over the accessibility bus: no peer-to-peer address.
        if (call.member == "GetApplicationBusAddress") return reply(g_variant_new("(s)", ""));
        return failure(kUnknownMethod, "no such method");
    }

    // The object's rectangle in the asked coordinates, empty when it has none.
    Rect extents(std::uint32_t coords) const {
        if (!object_.bounds) return {};
        // Bounds are kept in window coordinates. Screen coordinates add the window's origin;
        // relative ones subtract the parent's top left corner, so x 30 to 50 in a parent starting
        // at 10 becomes 20 to 40. With no parent, or a parent without bounds, the shift stays
        // zero.
        Rect r = *object_.bounds;
        Point shift{};
        if (coords == kCoordScreen) {
            shift = place_.origin;
        } else if (coords != kCoordWindow && object_.parent >= 0) {
            if (const auto& parent = tree_.objects[object_.parent].bounds)
                shift = {-parent->x0, -parent->y0};
        }
        return {r.x0 + shift.x, r.y0 + shift.y, r.x1 + shift.x, r.y1 + shift.y};
    }

    Answer component(const Call& call) {
        const std::string_view m = call.member;
        // Rounds to the nearest integer. Width and height are rounded on their own and not taken
        // from the rounded edges: 10.4 to 20.6 gives position 10 and width 10.
        auto i32 = [](double v) { return std::int32_t(std::lround(v)); };
        if (m == "GetExtents") {
            std::uint32_t coords = 0;
            g_variant_get(call.parameters, "(u)", &coords);
            Rect r = extents(coords);
            return reply(
                g_variant_new("((iiii))", i32(r.x0), i32(r.y0), i32(r.width()), i32(r.height())));
        }
        if (m == "GetPosition") {
            std::uint32_t coords = 0;
            g_variant_get(call.parameters, "(u)", &coords);
            Rect r = extents(coords);
            return reply(g_variant_new("(ii)", i32(r.x0), i32(r.y0)));
        }
        if (m == "GetSize") {
            // A shift doesn't change the size, so any coordinate type would do here.
            Rect r = extents(kCoordWindow);
            return reply(g_variant_new("(ii)", i32(r.width()), i32(r.height())));
        }
        if (m == "Contains" || m == "GetAccessibleAtPoint") {
            std::int32_t x = 0, y = 0;
            std::uint32_t coords = 0;
            g_variant_get(call.parameters, "(iiu)", &x, &y, &coords);
            if (m == "Contains")
                return reply(g_variant_new("(b)", contains(object_, x, y, coords)));
            // The deepest child under the point, in paint order the last one.
            const Object* hit = nullptr;
            // Goes down one level at a time: among the children that contain the point the last
            // one wins, and the search continues inside it without going back to its siblings.
            // When no child of the asked object contains the point, `hit` stays null and the null
            // reference is returned, not the object itself.
            for (const Object* at = &object_;;) {
                const Object* next = nullptr;
                for (int child : at->children) {
                    if (contains(tree_.objects[child], x, y, coords)) next = &tree_.objects[child];
                }
                if (!next) break;
                hit = at = next;
            }
            return reply(g_variant_new("(@(so))", hit ? ref(hit->path) : null_ref()));
        }
        // A direct child of the application is a window frame; what lies deeper counts as a
        // widget.
        if (m == "GetLayer")
            return reply(g_variant_new("(u)", object_.parent == 0 ? kLayerWindow : kLayerWidget));
        if (m == "GetMDIZOrder") return reply(g_variant_new("(n)", std::int16_t(0)));
        if (m == "GetAlpha") return reply(g_variant_new("(d)", 1.0));
        if (m == "GrabFocus") {
            // Without a synthetic index there is nothing the focus could be moved to, so the
            // request is declined with FALSE.
            if (!object_.synthetic_index) return reply(g_variant_new("(b)", FALSE));
            Effect focus;
            focus.kind = Effect::Kind::Focus;
            focus.synthetic_index = *object_.synthetic_index;
            return effect(std::move(focus));
        }
        return failure(kUnknownMethod, "no such method");
    }

    bool contains(const Object& object, std::int32_t x, std::int32_t y,
                  std::uint32_t coords) const {
        // Objects without bounds can't be hit, and as the search descends only through objects
        // that are hit, neither can their children.
        if (!object.bounds) return false;
        Point shift = coords == kCoordScreen ? place_.origin : Point{};
        const Rect& r = *object.bounds;
        // The left and top edges belong to the rectangle, the right and bottom ones don't. Of two
        // neighbours at 0 to 10 and 10 to 20, x = 10 therefore hits only the second.
        return x >= r.x0 + shift.x && x < r.x1 + shift.x && y >= r.y0 + shift.y &&
               y < r.y1 + shift.y;
    }

    Answer action(const Call& call) {
        if (object_.control_id.empty()) return failure(kNotSupported, "the object has no action");
        const std::string_view m = call.member;
        // Has to come before the index is unpacked, because GetActions has no parameters while the
        // methods below start with an int32.
        if (m == "GetActions") return reply(g_variant_new_parsed("([('click', '', '')],)"));
        std::int32_t index = 0;
        g_variant_get(call.parameters, "(i)", &index);
        // The single action is number 0, in line with NActions being 1.
        if (index != 0) return failure(kInvalidArgs, "the object has one action");
        if (m == "GetName" || m == "GetLocalizedName") return reply(g_variant_new("(s)", "click"));
        if (m == "GetDescription") return reply(g_variant_new("(s)", ""));
        if (m == "GetKeyBinding") return reply(g_variant_new("(s)", ""));
        if (m == "DoAction") {
            // The control id is copied, so the effect doesn't depend on the tree staying as it is.
            Effect run;
            run.control_id = object_.control_id;
            run.action.code = a11y::action::kClick;
            return effect(std::move(run));
        }
        return failure(kUnknownMethod, "no such method");
    }

    // The older text methods name a boundary, while span_at wants a granularity. The start and end
    // variants fold together: 3 and 4 both give 2, and values from 5 up give 3.
    static std::uint32_t granularity_of_boundary(std::uint32_t boundary) {
        // Boundaries: char 0, word start/end 1-2, sentence start/end 3-4, line start/end 5-6.
        if (boundary == 0) return 0;
        if (boundary <= 2) return 1;
        if (boundary <= 4) return 2;
        return 3;
    }

    // Sends the offsets along with the text, since the span found can start before or end after
    // the offset asked for. Both are in characters, as char_slice takes them.
    GVariant* span_reply(Span span) const {
        std::string slice =
            char_slice(object_.text, std::int64_t(span.start), std::int64_t(span.end));
        return g_variant_new("(sii)", slice.c_str(), std::int32_t(span.start),
                             std::int32_t(span.end));
    }

    Answer text(const Call& call) {
        if (!object_.text_input) return failure(kNotSupported, "the object has no text");
        const std::string_view m = call.member;
        const std::string& value = object_.text;
        std::size_t count = char_count(value);
        // The selection is stored as byte offsets and in the direction it was made. Converted and
        // sorted, an anchor at character 7 and a focus at 3 give the range 3 to 7.
        std::size_t anchor = char_of_byte(value, object_.selection.anchor);
        std::size_t focus = char_of_byte(value, object_.selection.focus);
        std::size_t sel_start = std::min(anchor, focus), sel_end = std::max(anchor, focus);
        if (m == "GetText") {
            std::int32_t start = 0, end = 0;
            g_variant_get(call.parameters, "(ii)", &start, &end);
            return reply(g_variant_new("(s)", char_slice(value, start, end).c_str()));
        }
        if (m == "GetCharacterAtOffset") {
            std::int32_t offset = 0;
            g_variant_get(call.parameters, "(i)", &offset);
            // Widened before adding 1, so the largest int32 offset cannot overflow.
            std::string one = char_slice(value, offset, std::int64_t(offset) + 1);
            // Past the end the slice is empty and the answer is 0. GLib reports invalid or
            // incomplete UTF-8 as -1 and -2 cast to gunichar; these are turned into 0 below.
            gunichar c = one.empty() ? 0 : g_utf8_get_char_validated(one.c_str(), -1);
            return reply(
                g_variant_new("(i)", std::int32_t(c == gunichar(-1) || c == gunichar(-2) ? 0 : c)));
        }
        if (m == "GetStringAtOffset" || m == "GetTextAtOffset" || m == "GetTextBeforeOffset" ||
            m == "GetTextAfterOffset") {
            std::int32_t offset = 0;
            std::uint32_t kind = 0;
            g_variant_get(call.parameters, "(iu)", &offset, &kind);
            // GetStringAtOffset already passes a granularity; the other three methods pass a
            // boundary, which is translated first.
            auto granularity =
                Granularity(m == "GetStringAtOffset" ? kind : granularity_of_boundary(kind));
            std::size_t at = offset < 0 ? 0 : std::size_t(offset);
            Span span = span_at(value, at, granularity);
            // The neighbours are found from the span at the offset. If that is 4 to 7, the one
            // before is looked up at character 3 and the one after at 7. A span starting at 0 has
            // nothing before it, and testing for that keeps the unsigned `start - 1` from
            // wrapping.
            if (m == "GetTextBeforeOffset") {
                span = span.start == 0 ? Span{} : span_at(value, span.start - 1, granularity);
            } else if (m == "GetTextAfterOffset") {
                span = span_at(value, span.end, granularity);
            }
            return reply(span_reply(span));
        }
        // An input has at most one selection, and a bare caret, where both ends meet, counts as
        // none.
        if (m == "GetNSelections") return reply(g_variant_new("(i)", sel_start == sel_end ? 0 : 1));
        if (m == "GetSelection") {
            std::int32_t n = 0;
            g_variant_get(call.parameters, "(i)", &n);
            if (n != 0 || sel_start == sel_end) return reply(g_variant_new("(ii)", 0, 0));
            return reply(g_variant_new("(ii)", std::int32_t(sel_start), std::int32_t(sel_end)));
        }
        // The text carries no formatting, so it forms a single run from 0 to its character count
        // with an empty attribute set.
        if (m == "GetAttributes" || m == "GetAttributeRun") {
            return reply(g_variant_new("(@a{ss}ii)",
                                       g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0), 0,
                                       std::int32_t(count)));
        }
        if (m == "GetDefaultAttributes" || m == "GetDefaultAttributeSet")
            return reply(
                g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0)));
        if (m == "GetCharacterExtents" || m == "GetRangeExtents") {
            // No glyph positions reach the tree: the input's rectangle stands for its characters.
            std::uint32_t coords = 0;
            // The two methods differ in signature, so each needs its own format. The offsets are
            // unpacked just to reach the coordinate type behind them.
            if (m == "GetCharacterExtents") {
                std::int32_t offset = 0;
                g_variant_get(call.parameters, "(iu)", &offset, &coords);
            } else {
                std::int32_t start = 0, end = 0;
                g_variant_get(call.parameters, "(iiu)", &start, &end, &coords);
            }
            Rect r = extents(coords);
            return reply(g_variant_new("(iiii)", std::int32_t(r.x0), std::int32_t(r.y0),
                                       std::int32_t(r.width()), std::int32_t(r.height())));
        }
        // With no glyph positions, a point can't be traced to a character; -1 says there is none.
        if (m == "GetOffsetAtPoint") return reply(g_variant_new("(i)", -1));
        // The caret and the selection move through the input itself, not from outside.
        if (m == "SetCaretOffset" || m == "SetSelection" || m == "AddSelection" ||
            m == "RemoveSelection")
            return reply(g_variant_new("(b)", FALSE));
        return failure(kUnknownMethod, "no such method");
    }

    // The one way text is edited: the effect carries the complete new value, and the methods below
    // build that value from the old one.
    Answer set_text(std::string text) const {
        Effect edit;
        edit.control_id = object_.control_id;
        edit.action.code = a11y::action::kSetValue;
        edit.action.text = std::move(text);
        return effect(std::move(edit));
    }

    Answer editable(const Call& call) {
        if (!object_.text_input) return failure(kNotSupported, "the object has no text");
        // A read-only window takes no edits, as it takes no typing.
        if (!(object_.states & bit(state::kEditable)) || object_.control_id.empty())
            return reply(g_variant_new("(b)", FALSE));
        const std::string_view m = call.member;
        const std::string& value = object_.text;
        if (m == "SetTextContents") {
            const char* text = nullptr;
            // The text is borrowed from the parameters; set_text makes a copy of it for the
            // effect.
            g_variant_get(call.parameters, "(&s)", &text);
            return set_text(text);
        }
        if (m == "InsertText") {
            std::int32_t position = 0, length = 0;
            const char* text = nullptr;
            g_variant_get(call.parameters, "(i&si)", &position, &text, &length);
            std::string inserted = text;
            // The length is counted in characters here, and a negative one means the whole string.
            if (length >= 0) inserted = char_slice(inserted, 0, length);
            // Positions are characters, but the string is cut by bytes. In "héllo", position 2 is
            // byte 3, so inserting "X" gives "héXllo". A negative position inserts at the start.
            std::size_t at = byte_of_char(value, position < 0 ? 0 : std::size_t(position));
            return set_text(value.substr(0, at) + inserted + value.substr(at));
        }
        if (m == "DeleteText") {
            std::int32_t start = 0, end = 0;
            g_variant_get(call.parameters, "(ii)", &start, &end);
            std::size_t from = byte_of_char(value, start < 0 ? 0 : std::size_t(start));
            // A negative end reaches to the end of the text. Deleting 1 to 2 from "héllo" removes
            // bytes 1 and 2 and leaves "hllo".
            std::size_t to = end < 0 ? value.size() : byte_of_char(value, std::size_t(end));
            // An empty or reversed range has nothing to delete, so it succeeds without an effect;
            // going on with it reversed would duplicate text.
            if (to <= from) return reply(g_variant_new("(b)", TRUE));
            return set_text(value.substr(0, from) + value.substr(to));
        }
        return failure(kUnknownMethod, "no such method");
    }

    const Tree& tree_;
    const Place& place_;
    const Object& object_;
};

}  // namespace

// The path is looked up for each call, because a reader may still hold a reference to an object
// that the present tree no longer has. It then gets UnknownObject, and no handler runs.
Answer answer_call(const Tree& tree, const Place& place, const Call& call) {
    const Object* object = tree.find(call.path);
    if (!object) return failure(kUnknownObject, "the object is gone");
    return Answerer(tree, place, *object).call(call);
}

}  // namespace pelk_ui::atspi
