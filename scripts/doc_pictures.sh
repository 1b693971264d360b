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

# The tests that take the pictures of docs/, by their test names.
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
# Every picture test keeps its pictures in this one folder.
(cd "$build" && KALVO_KEEP_FORM_PNG="$pictures" KALVO_WALKTHROUGH_DOCS="$pictures" KALVO_KEEP_PICTURES="$pictures" \
  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" -R "$pattern")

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
