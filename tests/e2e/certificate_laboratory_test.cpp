// The certificate is the laboratory's own, on either backend: a tool with
// texts too long for a file name is calibrated and certified; the PDF names
// the configured laboratory; the DCC is the same certificate at every print
// of a run, and another run's or another laboratory's is another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "dcc_xml.h"
#include "lab_on_setting.h"
#include "pdf_text.h"
#include "tool_history.h"

using test_support::dcc_xml;

namespace {

// wzk_gui.conf of a station run by the laboratory of that name.
std::string laboratory_conf(const std::string& name = "Prüflabor Nord GmbH") {
  return "laboratory_name = \"" + name +
         "\"\nlaboratory_email = \"labor@example.com\"\nlaboratory_city = \"Hamburg\"\nlaboratory_country = "
         "\"DE\"\n";
}

class certificate_laboratory : public lab_on_setting {
protected:
  void SetUp() override {
    lab_on_setting::SetUp();
    ASSERT_EQ(wzk_cli("add-operator --db '" + setting + "' --name Erika --supervisor Max --uncertainty 0.002").status,
              0);
  }

  // Tool 1 with the given texts, then run 1 of it, as wzk_cli calibrate stores it.
  void calibrate_tool(const std::string& manufacturer, const std::string& model) {
    EXPECT_EQ(wzk_cli("add-tool --db '" + setting + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 "
                      "--equipment PM-1 --serial S-1 --manufacturer '" + manufacturer + "' --model '" + model + "'")
                  .status,
              0);
    measurement run;
    calibrate_first_run(3, run);
  }

  // Another run of tool 1 (the simulation input of the first).
  program_result calibrate_again() {
    return wzk_cli("calibrate --db '" + setting +
                   "' --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim --no-open");
  }

  // wzk_cli report of run `id` to the given files.
  program_result report(int id, const std::string& arguments) {
    return wzk_cli("report --db '" + setting + "' --run " + std::to_string(id) + " " + arguments);
  }

  // Runs f in the station's directory, where the window and wzk_cli write.
  template <class F>
  auto in_station(F f) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    struct back {
      std::filesystem::path to;
      ~back() { std::filesystem::current_path(to); }
    } restore{here};
    return f();
  }

  // The certificate of the run in the station's directory under its name.
  std::string certificate_of(const measurement& run) {
    return in_station([&] { return certificate_in_working_directory(run); });
  }

  std::string author_of(const std::string& pdf) {
    std::smatch m;
    const std::string info = sh("pdfinfo '" + pdf + "'").out;
    return std::regex_search(info, m, std::regex("\nAuthor: +([^\n]*)\n")) ? m[1].str() : "";
  }

  std::string identifier_of(const std::string& xml) { return dcc_xml(read(xml)).one("//dcc:uniqueIdentifier"); }

  std::string stored_manufacturer() {
    station_database db(open_station_database_read_only(setting));
    test_object tool;
    tool.load_with_id(db.get(), 1);
    return tool.manufacturer;
  }
};

}  // namespace

// A Start with a 200-character manufacturer and model stores the run and
// writes its certificate and DCC under a name the file system takes; the
// texts are stored and certified whole. Written again, the certificate is
// numbered beside the first, and so is its DCC.
TEST_P(certificate_laboratory, LongManufacturerAndModelAreCalibratedAndCertified) {
  scratch->write("wzk_gui.conf", laboratory_conf());
  // Words, as a laboratory's records hold them.
  const auto words = [](std::string text, const std::string& word) {
    while (text.size() < 200) text += word;
    return text.substr(0, 200);
  };
  const std::string manufacturer = words("Hersteller", " Werkzeugbau Nord");
  const std::string model = words("Modell", " Drehmomentschluessel mit Knarre");
  ASSERT_EQ(manufacturer.size(), 200u);
  ASSERT_EQ(model.size(), 200u);
  calibrate_tool(manufacturer, model);

  station_database db(open_station_database(setting));
  measurement run;
  ASSERT_NO_THROW(run.load_with_id(db.get(), 1));
  EXPECT_EQ(run.to.manufacturer, manufacturer);
  EXPECT_EQ(run.to.model, model);
  ASSERT_FALSE(run.measurement_items.empty());
  EXPECT_TRUE(std::filesystem::exists(dir + "/" + run.raw_data_filename)) << run.raw_data_filename;

  const std::string pdf = certificate_of(run);
  ASSERT_FALSE(pdf.empty()) << "no certificate under the name of run 1";
  EXPECT_LE(pdf.size(), 255u);
  EXPECT_EQ(pdf.rfind("_ISO6789.pdf"), pdf.size() - 12) << pdf;
  EXPECT_NE(pdf.find("_S_1_Hersteller_Werkzeugbau_Nord_"), std::string::npos) << pdf;
  const std::string xml = dcc_file_name_beside(pdf);
  ASSERT_TRUE(std::filesystem::exists(dir + "/" + xml)) << xml;
  const dcc_xml x(read(dir + "/" + xml));
  EXPECT_EQ(x.one("//dcc:item/dcc:manufacturer/dcc:name/dcc:content"), manufacturer);
  EXPECT_EQ(x.one("//dcc:item/dcc:model"), model);
  // The PDF holds the texts whole, wrapped at their blanks on page 1 (read
  // block by block, a value's lines one below the other).
  std::string page1 = sh("pdftotext -f 1 -l 1 '" + pdf + "' -").out;
  std::replace(page1.begin(), page1.end(), '\n', ' ');
  EXPECT_NE(page1.find(manufacturer), std::string::npos) << page1;
  EXPECT_NE(page1.find(model), std::string::npos) << page1;

  // Written again as the history window does, twice: numbered, never replacing.
  const dcc_parties lab{{"Prüflabor Nord GmbH", "labor@example.com", "Hamburg", "DE"}, {}};
  const certificate_reprint second = in_station([&] { return write_certificate_and_dcc_again(db.get(), run, lab); });
  const certificate_reprint third = in_station([&] { return write_certificate_and_dcc_again(db.get(), run, lab); });
  const std::string base = pdf.substr(0, pdf.size() - 4);
  EXPECT_EQ(second.pdf, base + "_2.pdf");
  EXPECT_EQ(second.dcc, base + "_2.xml");
  EXPECT_EQ(third.pdf, base + "_3.pdf");
  EXPECT_EQ(third.dcc, base + "_3.xml");
  EXPECT_EQ(second.dcc_note + second.dcc_error + third.dcc_note + third.dcc_error, "");
  EXPECT_EQ(identifier_of(dir + "/" + third.dcc), x.one("//dcc:uniqueIdentifier"));
  EXPECT_EQ(author_of(dir + "/" + third.pdf), "Prüflabor Nord GmbH");
}

// The configured laboratory is the PDF's author at the calibration and at a
// reprint; without one the station's own is. Every print of a run's DCC is
// the same certificate; another run, or another laboratory, gets another.
TEST_P(certificate_laboratory, PdfNamesTheLaboratoryAndTheDccOfARunKeepsItsIdentifier) {
  scratch->write("wzk_gui.conf", laboratory_conf());
  calibrate_tool("Demo", "X");
  station_database db(open_station_database(setting));
  measurement run;
  run.load_with_id(db.get(), 1);
  const std::string pdf = certificate_of(run);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(author_of(dir + "/" + pdf), "Prüflabor Nord GmbH");
  const std::string at_calibration = identifier_of(dir + "/" + dcc_file_name_beside(pdf));

  const program_result again = report(1, "--out again.pdf --dcc again.xml");
  ASSERT_LE(again.status, 1) << again.err;
  EXPECT_EQ(author_of(dir + "/again.pdf"), "Prüflabor Nord GmbH");
  const program_result third = report(1, "--dcc third.xml");
  ASSERT_LE(third.status, 1) << third.err;
  EXPECT_EQ(identifier_of(dir + "/again.xml"), at_calibration);
  EXPECT_EQ(identifier_of(dir + "/third.xml"), at_calibration);

  const program_result second_run = calibrate_again();
  ASSERT_LE(second_run.status, 1) << second_run.err;
  ASSERT_LE(report(2, "--dcc run2.xml").status, 1);
  EXPECT_NE(identifier_of(dir + "/run2.xml"), at_calibration);

  scratch->write("wzk_gui.conf", laboratory_conf("Prüflabor Süd GmbH"));
  ASSERT_LE(report(1, "--out south.pdf --dcc south.xml").status, 1);
  EXPECT_EQ(author_of(dir + "/south.pdf"), "Prüflabor Süd GmbH");
  EXPECT_NE(identifier_of(dir + "/south.xml"), at_calibration);

  std::filesystem::remove(dir + "/wzk_gui.conf");
  ASSERT_LE(report(1, "--out plain.pdf").status, 1);
  EXPECT_EQ(author_of(dir + "/plain.pdf"), "Vantrel GmbH & Co. KG");
}

INSTANTIATE_TEST_SUITE_P(backends, certificate_laboratory, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         backend_name);
