set(sources
  bulk_ingest_service.cpp bulk_ingest_service.h
  column_mapping.h
  csv_intake.cpp csv_intake.h
  csv_reader.cpp csv_reader.h
  import_model.cpp import_model.h
  import_run.cpp import_run.h
  outbound_payload.cpp outbound_payload.h
  saved_field_mappings.cpp saved_field_mappings.h)
