#!/usr/bin/env bash
# Makes the pictures the READMEs show, on purpose: builds, runs the tests
# that take them (every one on the tests' fixed clock, Monday 2026-01-05,
# so a picture never carries the day it was made), and copies each picture
# they made whose name a picture in docs/ has over that picture. A plain
# test run writes its pictures only under the build folder.
#
#   scripts/doc_pictures.sh
#
# Pictures docs/ holds that no test below makes are named at the end and
# left as they are.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
jobs=${KALVO_JOBS:-$(nproc)}

# The tests that take the pictures of docs/, by their names (Suite.Test).
tests=(
  'BalanceForm\.Picture'
  'CardDialog\.Picture'
  'CardNotPresent\.TokenInfoChangesWhatTheBatchSendsWithoutShowingTheToken'
  'ConvForm\.SlotsAreSavedAndSpokenWithTheirPauses'
  'DayEndForms\.TheCountBalancesTheDrawerAndLogsEachPrint'
  'DayEndForms\.TheDayShowsItsFiguresAndTheReportsPostTheSplit'
  'Counter\.Pictures'
  'Road\.NothingOnTheCounterOverlapsMidTicket'
  'Entry\.PictureOfATicketAndTheCapacityGrid'
  'DepartmentReport\.PictureOfTheDepartmentReport'
  'FirstDay\.FromAStarterFolderToAPaidTicket'
  'History\.ReinstalarBringsTheDeliveredTicketBackOnceAndPictured'
  'HotelForms\.VoucherFormPicture'
  'InvoiceBrowser\.PictureOfTheBrowser'
  'InvoiceLines\.PictureOfTheLines'
  'LotPictures\.LotForm'
  'MainWindow\.PictureOnAFixtureDataFolder'
  'PaymentDevices\.TheDrawerOpensAndTheReceiptPrintsAfterThePayment'
  'EditorPicture\.DepartmentsFoldersAndButtons'
  'Maintenance\.PictureOfTheRepairForm'
  'Designer\.PictureOfTheExplorerWithATemplateOpen'
  'PeriodWindows\.PicturesOfTwoWindowsWithTheirCharts'
  'Routes\.Picture'
  'SaveDialog\.Picture'
  'SendMail\.Picture'
  'ReceiptAtSave\.ReceiptAndWorkTicketPdfsReadBack'
  'TagsAtSave\.TagSheetPdfReadsBack'
  'ReportBarcodeTest\.TheReadmeExamplePrintsATag'
)
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"

bash "$root/scripts/setup.sh"
pictures="$build/doc-pictures"
rm -rf "$pictures"
mkdir -p "$pictures"
# Every picture test keeps its pictures in this one folder. ctest runs whole
# test suites; the picture tests are picked out of each test program by name.
export pictures pattern
run_program() {
  local program=$1 names
  names=$(QT_QPA_PLATFORM=offscreen "$program" --gtest_list_tests |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' | grep -E "$pattern" | paste -sd: -) || true
  [[ -n "$names" ]] || return 0
  (cd "$(dirname "$program")" && KALVO_KEEP_FORM_PNG="$pictures" KALVO_WALKTHROUGH_DOCS="$pictures" \
    KALVO_KEEP_PICTURES="$pictures" QT_QPA_PLATFORM=offscreen "$program" --gtest_filter="$names" >"$pictures/$(basename "$program").log" 2>&1) ||
    { cat "$pictures/$(basename "$program").log"; return 1; }
}
export -f run_program
find "$build/tests" -maxdepth 1 -name '*_tests' -type f -executable -print0 |
  xargs -0 -n 1 -P "$jobs" bash -c 'run_program "$0"'

left=()
for doc in "$root"/docs/*.png; do
  name=$(basename "$doc")
  if [[ -f "$pictures/$name" ]]; then
    cp "$pictures/$name" "$doc"
    echo "docs/$name"
  else
    left+=("$name")
  fi
done
if ((${#left[@]})); then
  echo "Not made by these tests, left as they are: ${left[*]}"
fi
