// The Digital Calibration Certificate (DCC) of an ISO 6789 run: the
// certificate's content as one XML document of the PTB's DCC schema 3.1.2,
// with its quantities in D-SI 2.1.0, for the asset and quality systems of
// laboratories and their customers. It is written beside the PDF from the
// same stored run and the same judgement (judgement.h).
#pragma once

#include <stdexcept>
#include <string>

#include "new_file.h"
#include "records.h"

class db_connection;

// A party of the certificate as the schema requires it: a name, an e-mail
// address and a location (city and ISO 3166-1 country code).
struct dcc_contact {
  std::string name;
  std::string email;
  std::string city;
  std::string country;  // two letters, ISO 3166-1 alpha-2
};

// The calibration laboratory and the customer. The records do not hold
// them; the station's configuration does (keys laboratory_name,
// laboratory_email, laboratory_city, laboratory_country and the same with
// customer_).
struct dcc_parties {
  dcc_contact laboratory;
  dcc_contact customer;  // all empty: the laboratory itself (an in-house station)
};

// Why a run gets no DCC although its PDF may be written: a missing or faulty
// laboratory or customer identity, a value that is no finite number, a date
// that cannot be read, a target file that exists.
struct dcc_refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parties to write: the customer defaults to the laboratory when none is
// configured; country codes are upper-cased. Throws dcc_refused naming every
// missing or faulty configuration key (never a document with invented data).
dcc_parties checked_dcc_parties(const dcc_parties& configured);

// The DCC document of run m (its tool, operator and torque tester filled
// in) as UTF-8 XML text, identified by unique_id. Throws incomplete_run for
// an incomplete run, std::runtime_error for a run without a certificate (a
// quick check), dcc_refused as checked_dcc_parties does and for a value or
// date that cannot be written, and the errors of the judgement. Texts from
// the records are written as valid XML: bytes that are no UTF-8 and control
// characters XML cannot carry become "?" (as the PDF shows such bytes), and
// a note on standard error names the field.
std::string dcc_document(const measurement& m, const dcc_parties& parties, const std::string& unique_id);

// The identifier of a run's certificate: a name-based UUID (version 5) of
// the laboratory (its name, city and country as configured), the run's id
// and its start time. Every print of one run's certificate is so the same
// certificate; another laboratory or another run (also run 1 of another
// station's database, started at another time) gives another identifier.
std::string certificate_identifier(const dcc_contact& laboratory, int run_id, const std::string& start_time);

// The DCC's file beside a certificate: "name.pdf" becomes "name.xml".
std::string dcc_file_name_beside(const std::string& pdf_file_name);

// Writes the DCC of run m to file, created whole and never over a file that
// exists: with numbered a taken name gets "_2", "_3", … before its extension,
// else dcc_refused names the file. Returns the file's name. Throws as
// dcc_document, and std::runtime_error "cannot create FILE: reason" when
// the file cannot be written (nothing is left behind then).
std::string write_ISO6789_dcc(const measurement& m, const dcc_parties& parties, const std::string& file,
                              bool numbered);

// The same with the policy for a file of that name: refused (dcc_refused),
// numbered, or replaced (a symbolic link leads to the file replaced).
std::string write_ISO6789_dcc(const measurement& m, const dcc_parties& parties, const std::string& file,
                              existing_file policy);

// The same for the stored run measurement_id, loaded from db.
std::string create_ISO6789_dcc(db_connection* db, int measurement_id, const dcc_parties& parties, const std::string& file,
                               bool numbered);
