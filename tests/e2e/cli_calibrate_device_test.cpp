// wzk_cli calibrate with a torque tester: the shipped program with the
// emulated instrument preloaded, playing a simulated click-wrench run.
#include "cli_fixture.h"

class device_calibration : public cli_fixture {
protected:
  // One emulated WZK with the run of a fixed-setting click wrench as its torque.
  void SetUp() override {
    cli_fixture::SetUp();
    make_station({"--type IIB --direction cw --min 25 --max 25 --resolution 0.1 --equipment E1 --serial S1 "
                   "--manufacturer M --model X"});
    ASSERT_EQ(wzk_cli("simulate --type IIB --direction cw --min 25 --max 25 --deviation 0.01,-0.01 --out iib.sim")
                  .status,
              0);
  }
  program_result calibrate_with(const std::string& profile_extra, const std::string& environment = "") {
    // A loaded test machine can stall the station longer than the instrument's
    // few buffered packets last; a lost packet makes the station measure a value
    // again, which a recorded operator never does. Losses have their own test.
    std::ofstream(dir + "/wzk.prof") << "serial = C.4711\nf_max = 100\ndigits = 2\ntorque_file = iib.sim\n"
                                     << "fifo_packets = 1000\n" << profile_extra;
    return sh(environment + " LD_PRELOAD='" + WZK_USB_EMULATOR + "' WZK_EMULATOR_PROFILE=wzk.prof '" + cli +
              "' calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --device C.4711 "
              "--no-open </dev/null");
  }
};

TEST_F(device_calibration, RunCompletesWithTheTorqueTestersRecord) {
  const program_result r = calibrate_with("");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("verdict: Kalibrierung innerhalb Toleranz\n"), std::string::npos) << r.out;
  // The operator is told how to confirm, and which way to turn, in English
  // where no catalogue speaks the language.
  EXPECT_NE(r.out.find("\nPress Enter to confirm when an instruction asks for it; Ctrl-C stops the run.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n>> (in the direction of the nominal value) "), std::string::npos) << r.out;
  // The instrument got a record of its own beside the simulation's row 1.
  EXPECT_EQ(sql("SELECT id, serial_number, manufacturer, max_torque FROM torque_tester WHERE id > 1;"),
            "2|C.4711|Vantrel GmbH & Co. KG|100.0\n");
  EXPECT_EQ(sql("SELECT torque_tester_id, norm FROM measurement;"), "2|ISO6789\n");
  EXPECT_EQ(sql("SELECT count(*), min(indicated_value), max(indicated_value) FROM measurement_item;"),
            "5|24.75|25.25\n");
  EXPECT_NE(r.out.find("_S1_M_X_ISO6789.pdf\n"), std::string::npos);
  // The raw log starts with the instrument's header lines.
  const std::string log_name = sql("SELECT raw_data_filename FROM measurement;");
  const std::string log = read(dir + "/" + log_name.substr(0, log_name.size() - 1));
  EXPECT_EQ(log.rfind("# WZK serial           = C.4711\n# WZK cal_date         = ", 0), 0u);
  EXPECT_NE(log_name.find("_S1_M_X_C_4711.log"), std::string::npos);
}

// With the station's catalogues the prompts and instructions speak the
// operator's language; the lines for scripts stay as they are.
TEST_F(device_calibration, PromptsAndInstructionsSpeakTheOperatorsLanguage) {
  ASSERT_EQ(sh("ln -s '" + std::string(WZK_BINARY_DIR) + "/po' po").status, 0);
  const program_result r = calibrate_with("", "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=fr_FR.UTF-8");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nAppuyez sur Entrée pour confirmer lorsqu'une instruction le demande\u00a0; Ctrl-C arrête "
                       "l'étalonnage.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n>> (dans le sens de la valeur nominale) "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("direction of the nominal value"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Press Enter"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrun 1 stored in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nverdict: Étalonnage dans la tolérance\n"), std::string::npos) << r.out;
}

TEST_F(device_calibration, UnpluggedInstrumentEndsTheRunWithAdviceAndStoresNothing) {
  const program_result r = calibrate_with("unplug_after = 500\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("wzk_cli calibrate: LIBUSB_ERROR_NO_DEVICE in libvantrel++.cpp:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Keine Verbindung zum WZK.\nBitte überprüfen Sie die USB-Leitung zum PC"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
  // The samples taken in before the instrument went away are on disk.
  const std::string logs = sh("cat logfiles/*_C_4711.log").out;
  EXPECT_GT(std::count(logs.begin(), logs.end(), '\n'), 1000);
}

TEST_F(device_calibration, StopFailingAtTheEndStillStoresTheRunAndReportsTheDevice) {
  // The instrument keeps measuring when told to stop: the stop at the end times out.
  const program_result r = calibrate_with("stop_keeps_measuring = yes\n");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("run 1 stored in kalvimo.db\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: Kalibrierung innerhalb Toleranz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("The run is stored with id 1, but stopping the torque tester failed: LIBVANTREL_TIMEOUT"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item WHERE measurement = 1;"), "5\n");
  EXPECT_EQ(sh("ls *_S1_M_X_ISO6789.pdf | wc -l").out, "1\n");
}

TEST_F(device_calibration, ValueTakenWhileSamplesWereLostIsMeasuredAgain) {
  // The operator clicks six times: the second click (20 % high) is the one
  // the instrument loses a packet of. It is measured again, so the stored
  // values are the five good clicks.
  ASSERT_EQ(wzk_cli("simulate --type IIB --direction cw --min 25 --max 25 --procedure iso6789-repeats "
                    "--deviation 0.01,0.2,0.01 --out six.sim")
                .status,
            0);
  std::ifstream in(dir + "/six.sim");
  long line = 0, high = 0;
  for (std::string text; std::getline(in, text) && high == 0;) {
    ++line;
    if (std::stod(text) > 29) high = line;  // the rise of the 20 % click
  }
  ASSERT_GT(high, 0);
  sh("cp six.sim iib.sim");
  const program_result r = calibrate_with("lose_packet_at = " + std::to_string(high) + "\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("samples lost in transfer: 19 (values measured again: 1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: Kalibrierung innerhalb Toleranz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("19 samples of the torque tester were lost in transfer"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*), max(indicated_value) FROM measurement_item;"), "5|25.25\n");
}

// An instrument whose calibration data say an uncertainty of -0.2 % is not
// registered and measures nothing: the start is refused with the reason.
TEST_F(device_calibration, CalibrationDataNoTorqueTesterCanHaveRefuseTheStart) {
  const std::string before = sql("SELECT count(*) FROM torque_tester");
  const program_result r = calibrate_with("uncertainty = -0.002\n");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("Die Kalibrierdaten des Messgeräts C.4711 werden nicht übernommen: Die erweiterte "
                       "Messunsicherheit des Messgeräts muss über 0 und unter 100 Prozent liegen."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM torque_tester"), before) << "nothing is registered";
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0\n");
}
