# The longest ctest entries, started first on a fresh build tree. With -j,
# ctest starts entries in the order of their cost, which it keeps in
# Testing/Temporary/CTestCostData.txt after each run; a fresh tree has no
# such file, and ctest then starts them in the order they were declared, so
# that a long entry declared late (a walk, a campaign) may be left running
# alone at the end. This writes the file of a fresh tree from the table
# below; ctest replaces the figures with its own as soon as it has run.
#
# Seconds of each entry on two cores (the slowest ten from a fresh run of
# the whole suite, the end-to-end entries from their run with -j 2, the
# others from a full run on this project's shared machine); entries under
# 10 s keep their declared order after these.
set(corvantile_test_costs
  web.vitest 315
  sync.fault_campaign 190
  RandomSequences.StationsSettleWhateverTheCommands 190
  web.e2e_central 102
  web.e2e_sync_held_back 81
  Campaign.EntitiesLostWholeSettleWhateverTheChoice 80
  web.e2e_sync 62
  app.browser_host_attacks 60
  web.e2e_maintenance 50
  web.e2e_companies 47
  web.e2e_ite_workspace 44
  web.e2e_keyboard 40
  web.e2e_battery_live 38
  Sequences.MaintenanceSheetsEndEqualToTheService 35
  Sequences.BatteryTestsEndEqualToTheService 35
  Sequences.WorkSheetsEndEqualToTheService 35
  local_storage.outside.atomic_crash 34
  web.e2e_notebook_fiches 33
  web.e2e_notebook_reserves 32
  web.e2e_battery 30
  web.e2e_map 30
  web.e2e_remote_library 29
  web.e2e_missions 29
  web.e2e_ns1 29
  web.sheet_pdfs.calc 28
  web.e2e_dashboard 28
  Sequences.AnomalySheetsEndEqualToTheService 28
  Sequences.CalendarEventsEndEqualToTheService 28
  web.geo_exports.svg 27
  web.e2e_worksheets 27
  web.e2e_cables 26
  web.e2e_notebook_trade 26
  web.lint_layers 25
  web.e2e_safety 25
  web.e2e_cahier_export 24
  web.e2e_reference_viewer 24
  web.e2e_shell 24
  web.e2e_procedures 24
  web.e2e_maps_weather 24
  DocumentsSource.AStoredPageMayFillOneMebibyteAndTheProjectQuota 23
  web.e2e_ite_actions 22
  Conversion.KilledAnywhereAndRunAgainEndsConvertedWithNothingLostOrPlain 21
  ItePdfMerge.HoldsEachDocumentToItsLimitsAsItIsRead 21
  web.e2e_plan_reading 21
  web.e2e_projects 21
  web.e2e_anomaly 21
  app.package 20
  web.sheet_pdfs 20
  web.e2e_planning 20
  web.e2e_updates 19
  web.e2e_management 19
  web.e2e_label_scan 18
  web.e2e_glossary 18
  web.e2e_notebooks 17
  cloud.pull_exchanges_outside 17
  CentralAccess.ALateAnswerLeavesTheRenewalUncertainAndACurrentTokenStillWorks 17
  web.e2e_geo_editor 17
  web.e2e_memos 17
  web.e2e_tools 17
  web.e2e_team 16
  web.e2e_notebook_collaboration 16
  web.e2e_e00_import 15
  web.e2e_trade 15
  web.e2e_reference_citations 15
  web.e2e_cover_pieces 15
  web.e2e_trade_entry 14
  Campaign.RandomSavesUnderFaultsLoseNothing 13
  cipher.killed_writers_wal 13
  web.e2e_processes 13
  web.e2e_geo_components 12
  testing.central_doubles 12
  sheet_files.drafts_outside 11
  Campaign.AnEntityLostWholeTwiceSynchronisesAgain 11
  cipher.killed_writers_rollback_journal 11
  Weather.RefusalsComeBeforeAnyRequestAndServiceFailuresHaveTheirMessages 11
  Startup.InCentralModeASignalWithNoPageToConfirmEndsTheProgramAfterAFewSeconds 11
  web.sheet_pdfs.filled-workbooks 10
  Presence.EachAnswerOfTheServiceHasItsOutcome 10
  sync_protocol.python_sheet_sizes 10
  web.e2e_references 10)

set(corvantile_cost_file ${PROJECT_BINARY_DIR}/Testing/Temporary/CTestCostData.txt)
if(NOT EXISTS ${corvantile_cost_file})
  # Each line: the entry, the runs its cost averages (1), its cost.
  set(lines "")
  list(LENGTH corvantile_test_costs count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR next "${index} + 1")
    list(GET corvantile_test_costs ${index} name)
    list(GET corvantile_test_costs ${next} seconds)
    string(APPEND lines "${name} 1 ${seconds}\n")
  endforeach()
  file(WRITE ${corvantile_cost_file} "${lines}---\n")
endif()
