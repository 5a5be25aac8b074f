#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "render/template.h"

namespace quillet::render {

// Kind of an input field. Only a password field gets an HTML type of its own; the others are text
// fields, with a keyboard hint (inputmode) when the page handles input types: "decimal" for a
// number, "numeric" for a whole number and a date. The browser's own number and date fields are
// never used: they refuse or rewrite what was typed or scanned ("2.5", "2,5", "B-1002") and drop
// a date that is not ISO, while NAV expects its own date format and validates every value itself.
enum TTemplateBuilderInputType : std::uint8_t {
  tbitText,
  tbitNumber,
  tbitDate,
  tbitPassword,
  tbitInteger
};

// Method of the page's form: "get" or "post".
enum TTemplateBuilderFormMethod : std::uint8_t { tbfmGet, tbfmPost };

// Builds a page for handheld terminals: one form holding a two-column table, one row per element
// in the order of the calls, and the page's audio elements before the rows.
//
// Captions (and the texts of Text with aHTMLEncode) pass through EncodeText. Names, values, ids,
// classes, message kinds and image sources are written as attribute values with '&', '"', '<', '>'
// escaped. Nothing added here is ever read as template source.
//
// Message rows bring their sound "/r/msg-<kind>.wav". The builder only writes text: spoken
// prompts and QR code images are made by the caller first and handed over as URLs.
class TTemplateBuilder : public TTemplate {
public:
  TTemplateBuilderFormMethod FormMethod = tbfmGet;
  bool AudioOnReady = false;     // play "/r/msg-ready.wav" on pages without other audio
  bool HandleInputTypes = false; // false: every field but a password field is a text field

  // A message row of kind aType ("info", "success", "warning", "error" or another kind the style
  // sheet knows) and the kind's sound.
  void Msg(std::string_view aType, std::string_view aCaption, std::string_view aClass = {});
  void Info(std::string_view aCaption, std::string_view aClass = {});
  void Success(std::string_view aCaption, std::string_view aClass = {});
  void Warning(std::string_view aCaption, std::string_view aClass = {});
  void Error(std::string_view aCaption, std::string_view aClass = {});

  // A section heading row.
  void Header(std::string_view aCaption, std::string_view aClass = {});

  // A label row; with a value, a label/value row with the value in bold. With aHTMLEncode false
  // text and value are taken as ready HTML (links, for example).
  void Text(std::string_view aText, std::string_view aValue = {}, bool aHTMLEncode = true,
            std::string_view aClass = {});

  // A row with a caption and an input field whose name and id are aName.
  void Input(std::string_view aCaption, std::string_view aName, std::string_view aValue,
             TTemplateBuilderInputType aType = tbitText, std::string_view aClass = {});

  // A row with a submit button named ButtonName(aName, aValue).
  void Button(std::string_view aCaption, std::string_view aName, std::string_view aValue = {},
              std::string_view aClass = {});

  // The name of a submit button: aName, with a value aName + "[" + aValue + "]".
  static std::string ButtonName(std::string_view aName, std::string_view aValue);

  // A row with a centred image. The class argument is accepted for symmetry and not written.
  void Image(std::string_view aSource, std::string_view aClass = {});

  // Adds the audio of a spoken prompt at aSource (a URL). An empty source adds nothing.
  void Audio(std::string_view aSource);

  // A hidden field, written right after the form's opening tag.
  void Hidden(std::string_view aName, std::string_view aValue);

  // The complete page. Empties the rows and the audio elements; the settings keep their values.
  std::string Render() override;

  // aPage, a page a builder rendered, with a message row of kind aType (and its sound) put at
  // the top of its form's table; a text without such a table comes back unchanged.
  static std::string WithMessage(std::string_view aPage, std::string_view aType,
                                 std::string_view aCaption);

private:
  // A row is BeginRow, its HTML onto fRows, EndRow.
  void BeginRow();
  void EndRow();
  // aText onto fRows: through EncodeText, or as it stands (ready HTML).
  void AddText(std::string_view aText, bool aEncode = true);
  // A class attribute's value onto fRows: aBase, then a blank and aClass escaped.
  void AddClass(std::string_view aBase, std::string_view aClass);
  void AddAudio(std::string_view aSource);

  std::string fHidden;
  std::string fRows;
  std::string fAudios;
};

} // namespace quillet::render
