/*
 * Defines the data-file service slot, which starts out with the null service declared before it.
 */
#include "olib/file_services.h"

namespace {
null_data_file_service_t null_data_files;
}  // namespace

orvik::service::slot_t<data_file_service_t> DataFileService("data files", null_data_files);
