// The texts of the command line that a person reads come from the
// catalogues of the text domain "wzk_cli": English without one (LANG=C is
// English, never German), German, French, Spanish or Italian with the
// station's catalogues; the --help of every command, the overview and the
// refusals of the option parser alike. Output meant for scripts is not
// translated.
#include <string>

#include "cli_fixture.h"

namespace {

struct language_case {
  const char* lang;
  const char* usage;          // the first line of calibrate --help
  const char* options;        // the heading of its option list
  const char* nominal_help;   // the help of --nominal
  const char* commands;       // the heading of the overview's command list
  const char* unknown_option; // the parser's refusal of --bogus
  const char* unknown_type;   // plan's refusal of --type XX
};

const language_case languages[] = {
    {"C", "usage: wzk_cli calibrate [options]", "options:", "nominal value of a quick check, Nm", "commands:",
     "unknown option --bogus", "--type must be one of IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG, not 'XX'"},
    {"en_US.UTF-8", "usage: wzk_cli calibrate [options]", "options:", "nominal value of a quick check, Nm",
     "commands:", "unknown option --bogus",
     "--type must be one of IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG, not 'XX'"},
    {"de_DE.UTF-8", "Aufruf: wzk_cli calibrate [Optionen]", "Optionen:", "Nennwert einer Schnellkalibrierung, Nm",
     "Befehle:", "unbekannte Option --bogus",
     "--type muss einer von IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG sein, nicht 'XX'"},
    {"fr_FR.UTF-8", "usage\u00a0: wzk_cli calibrate [options]", "options\u00a0:", "valeur nominale d'un contrôle rapide, Nm",
     "commandes\u00a0:", "option inconnue --bogus",
     "--type doit valoir IA IB IC ID IE IIA IIB IIC IID IIE IIF ou IIG, pas 'XX'"},
    {"es_ES.UTF-8", "uso: wzk_cli calibrate [opciones]", "opciones:", "valor nominal de un control rápido, Nm",
     "órdenes:", "opción desconocida --bogus",
     "--type debe ser uno de IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG, no 'XX'"},
    {"it_IT.UTF-8", "uso: wzk_cli calibrate [opzioni]", "opzioni:", "valore nominale di un controllo rapido, Nm",
     "comandi:", "opzione sconosciuta --bogus",
     "--type deve essere uno tra IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG, non 'XX'"},
};

class cli_languages : public cli_fixture {
protected:
  void SetUp() override {
    cli_fixture::SetUp();
    // The station's own catalogues, as the programs find them.
    ASSERT_EQ(sh("ln -s '" + std::string(WZK_BINARY_DIR) + "/po' po").status, 0);
  }
  program_result in_language(const std::string& lang, const std::string& arguments) {
    return sh("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=" + lang + " '" + cli + "' " + arguments);
  }
};

TEST_F(cli_languages, HelpOverviewAndRefusalsSpeakTheLanguageOfTheEnvironment) {
  for (const language_case& c : languages) {
    SCOPED_TRACE(c.lang);
    const program_result help = in_language(c.lang, "calibrate --help");
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')), c.usage);
    EXPECT_NE(help.out.find("\n" + std::string(c.options) + "\n"), std::string::npos) << help.out;
    // The options themselves are never translated, their help is.
    EXPECT_NE(help.out.find("  --nominal VALUE            " + std::string(c.nominal_help) + "\n"),
              std::string::npos)
        << help.out;

    const program_result overview = in_language(c.lang, "--help");
    ASSERT_EQ(overview.status, 0) << overview.err;
    EXPECT_NE(overview.out.find("\n" + std::string(c.commands) + "\n"), std::string::npos) << overview.out;
    EXPECT_NE(overview.out.find("\n  add-torque-tester "), std::string::npos) << overview.out;

    const program_result refused = in_language(c.lang, "calibrate --bogus");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), std::string("wzk_cli calibrate: ") + c.unknown_option);
    const program_result plan = in_language(c.lang, "plan --type XX --min 1 --max 10");
    EXPECT_EQ(plan.status, 2);
    EXPECT_EQ(plan.err.substr(0, plan.err.find('\n')), std::string("wzk_cli plan: ") + c.unknown_type);
  }
}

// Every command's --help is whole in each language: no line of it is left
// as the English source where a catalogue has the language.
TEST_F(cli_languages, EveryCommandsHelpIsTranslated) {
  const program_result overview = in_language("C", "--help");
  ASSERT_EQ(overview.status, 0);
  std::vector<std::string> commands;
  for (std::size_t at = overview.out.find("\n  "); at != std::string::npos; at = overview.out.find("\n  ", at + 1))
    if (overview.out[at + 3] != ' ')  // not the usage's second line
      commands.push_back(overview.out.substr(at + 3, overview.out.find(' ', at + 3) - at - 3));
  ASSERT_GE(commands.size(), 18u) << overview.out;
  for (const char* lang : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8"}) {
    for (const std::string& command : commands) {
      SCOPED_TRACE(std::string(lang) + " " + command);
      const program_result english = in_language("C", command + " --help");
      const program_result translated = in_language(lang, command + " --help");
      ASSERT_EQ(translated.status, 0) << translated.err;
      // Line by line, the help texts differ from the English ones (an option
      // line keeps its option, its text changes).
      std::size_t e = 0, t = 0;
      int lines = 0;
      while (e < english.out.size() && t < translated.out.size()) {
        const std::size_t e_end = english.out.find('\n', e), t_end = translated.out.find('\n', t);
        const std::string e_line = english.out.substr(e, e_end - e), t_line = translated.out.substr(t, t_end - t);
        if (!e_line.empty()) EXPECT_NE(e_line, t_line);
        e = e_end + 1;
        t = t_end + 1;
        ++lines;
      }
      EXPECT_EQ(english.out.size() - e, translated.out.size() - t) << "the same number of lines";
      EXPECT_GE(lines, 4);
    }
  }
}

}  // namespace
