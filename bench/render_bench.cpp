// Rendering of pages as the terminals get them.
#include <benchmark/benchmark.h>

#include <string>

#include "render/template_builder.h"

namespace {

using namespace quillet::render;

// A typical app step: header, messages, label lines, inputs and buttons, 20 rows in all.
void BM_RenderAppPage(benchmark::State& aState) {
  for (auto _ : aState) {
    TTemplateBuilder builder;
    builder.Title = "LAGER - WARENEINGANG";
    builder.BodyClass = "lager";
    builder.Focus = "barcode";
    builder.UserAgent.Device.Typ = quillet::http::TDeviceType::dtHandheld;
    builder.UserAgent.OS.Typ = quillet::http::TOSType::osWindowsCE;
    builder.AudioOnReady = true;
    builder.HandleInputTypes = true;
    builder.Header("Wareneingang Bestellung 104711");
    builder.Success("Position gebucht");
    builder.Text("Lieferant", "Müller & Söhne GmbH");
    builder.Text("Artikel", "4711 Schraube M8 x 40");
    builder.Text("Lagerort", "HAUPT");
    builder.Text("Lagerplatz", "A-01-03");
    builder.Text("Menge bestellt", "250");
    builder.Text("Menge geliefert", "120");
    builder.Text("Einheit", "Stück");
    builder.Input("Barcode", "barcode", "", tbitText);
    builder.Input("Menge", "qty", "1", tbitNumber);
    builder.Input("Charge", "lot", "", tbitText);
    builder.Input("Ablaufdatum", "expiry", "", tbitDate);
    builder.Text("<a href=\"/lager/?help\">Hilfe</a>", "", false);
    builder.Button("Buchen", "action", "post");
    builder.Button("Nächste Position", "action", "next");
    builder.Button("Vorherige Position", "action", "prev");
    builder.Button("Position löschen", "action", "delete");
    builder.Button("Zurück", "action", "back");
    builder.Button("Anwendung beenden", "exit");
    benchmark::DoNotOptimize(builder.Render());
  }
}
BENCHMARK(BM_RenderAppPage);

// The frame alone: both partials rendered around an empty body.
void BM_RenderFrame(benchmark::State& aState) {
  TTemplateBuilder builder;
  builder.Title = "LAGER";
  builder.Focus = "user";
  builder.ShowFooter = true;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(builder.RenderFrame(""));
  }
}
BENCHMARK(BM_RenderFrame);

// A page whose header, label and message each hold one very long caption (NAV sends what it
// likes): the time should grow with the caption's length, not faster.
void BM_RenderLongCaption(benchmark::State& aState) {
  std::string caption;
  while (caption.size() < static_cast<std::size_t>(aState.range(0)))
    caption += "Größe & Maß <Übersicht> ";
  for (auto _ : aState) {
    TTemplateBuilder builder;
    builder.Title = "LAGER - WE";
    builder.Header(caption);
    builder.Text(caption, caption);
    builder.Warning(caption);
    benchmark::DoNotOptimize(builder.Render());
  }
  aState.SetComplexityN(aState.range(0));
}
BENCHMARK(BM_RenderLongCaption)
    ->Arg(2 << 20)
    ->Arg(8 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_EncodeText(benchmark::State& aState) {
  const std::string caption = "Größe & Maß der Lagerplätze <Übersicht>";
  for (auto _ : aState) {
    benchmark::DoNotOptimize(TTemplate::EncodeText(caption));
  }
}
BENCHMARK(BM_EncodeText);

} // namespace
