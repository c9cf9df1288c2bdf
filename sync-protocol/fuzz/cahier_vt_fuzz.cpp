// Fuzzes the notebook record and its parts (cover page, fiche, pointing,
// installation and material rows, reserve) and the reserve photo, whose
// validity test and decoding also run; a notebook read also goes through its
// check, completeness, settlement and change rule. The first byte chooses the
// record; the rest is the JSON text.
#include "roads.hpp"

#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/cahier_vt/photo.hpp"

#include <chrono>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cv = sync_protocol::cahier_vt;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0: fuzz_roads::check_roads<cv::Header>(text); break;
    case 1: fuzz_roads::check_roads<cv::Fiche>(text); break;
    case 2: fuzz_roads::check_roads<cv::Record>(text); break;
    case 3: fuzz_roads::check_roads<cv::Installation>(text); break;
    case 4: fuzz_roads::check_roads<cv::Reserve>(text); break;
    case 5: {
      fuzz_roads::check_roads<cv::CahierVtPhoto>(text);
      try {
        const auto photo = common::from_text<cv::CahierVtPhoto>(text);
        if (photo.valid() && !photo.received_bytes()) __builtin_trap();
        (void)photo.bytes();
      } catch (const common::ReadError&) {
      }
      break;
    }
    default: {
      fuzz_roads::check_roads<cv::CahierVt>(text);
      try {
        const auto notebook = common::from_text<cv::CahierVt>(text);
        (void)notebook.issue();
        (void)notebook.full_number();
        (void)notebook.completeness_issues();
        cv::CahierVt settled = notebook;
        settled.settle(notebook.lifted_numbers());
        for (const std::uint8_t standing : {cv::authority::agent, cv::authority::manager})
          (void)cv::CahierVt::change_allowed(settled, &notebook, notebook.creator, standing,
                                             std::chrono::system_clock::now());
      } catch (const common::ReadError&) {
      }
    }
  }
  return 0;
}
