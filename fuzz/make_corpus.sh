#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.
# Seeds are small, hand-made cases of each reader's rules; regression inputs
# that a fuzzer once broke the code with sit beside them as regress-* files
# and are kept when this script is run again.
set -euo pipefail
cd "$(dirname "$0")/corpus"

seed() {  # seed <target> <name> <printf format> [args...]
  local target=$1 name=$2
  shift 2
  mkdir -p "$target"
  # shellcheck disable=SC2059
  printf "$@" > "$target/$name"
}

# Model text files.
seed model_text example 'T1,T2,T3\nC1,6600,1000,10000,10000\nC2,6600,10000,5000,10000\nC3,6600,10000,5000,1000\n'
seed model_text crlf 'T1,T2\r\nC1,6600,1000,10000\r\nC2,5000,10000,5000\r\n'
seed model_text header_only 'T1,,T2,\n'
seed model_text no_final_line_end 'T1\nC1,5000,2500'
seed model_text blank_lines 'T1,T2\n\nC1,1,2,3\n,,,\n\n'
seed model_text separators ',T1,,T2,\n,C1,,6600,,1000,,10000,\n'
seed model_text numbers 'A,B,C,D\nC1, 6600,0.5,40000,65536,-5\nC2,+7,99999999999999999999,-32768,x\n'
seed model_text too_many_entries 'T1,T2\nC1,6600,1,2,3\n'
seed model_text too_few_entries 'T1,T2\nC1,6600,1\n'
seed model_text name_alone 'T1\nC1\n'
seed model_text empty ''
seed model_text nul_in_line 'T1,T\0002\nC\0001,6600,1,2\n'
seed model_text spaces ' T 1 ,T2\n Pump unit ,6600,1000,10000\n'
long_name=$(printf 'N%.0s' $(seq 255))
seed model_text name_255 '%s\nC1,1,2\n' "$long_name"
seed model_text name_256 '%sX\nC1,1,2\n' "$long_name"
seed model_text tests_101 '%s\nC1,1\n' "$(printf 'T,%.0s' $(seq 101))"
seed model_text components_100 'T\n%s' "$(printf 'C,1,2\n%.0s' $(seq 100))"
seed model_text components_101 'T\n%s' "$(printf 'C,1,2\n%.0s' $(seq 101))"

# Call parameter lines: byte 0 picks the call (value mod 10: 0 Init,
# 1 getSize, 2 Finalize, 3-6 the queries, 7 addEvidences, 8 removeEvidences,
# 9 getStrategies_All) and, by value / 10, the evidence row 0 held before it.
seed call_params init_model '\000model.csv'
seed call_params init_model_line_end '\000model.csv\r\n'
seed call_params init_two_params '\000model.csv,x'
seed call_params init_commas '\000,,,'
seed call_params init_missing '\000nothing.csv\n'
seed call_params init_directory '\000.'
seed call_params get_size '\001'
seed call_params finalize '\002anything'
seed call_params components_fast '\003'
seed call_params tests_fast '\004\n'
seed call_params components_all '\005x,y'
seed call_params tests_all '\006'
seed call_params add_valid '\007F:3,P:1,,F: 4\n'
seed call_params add_index_0 '\007F:0'
seed call_params add_bad_letter '\007F:3,X:4'
seed call_params add_no_index '\007F:,P:2'
seed call_params add_huge_index '\007P:99999999999999'
seed call_params add_negative '\007F:-1'
seed call_params add_lower_case '\007p:3'
seed call_params add_blank_letter '\007 F:3'
seed call_params add_on_evidence '\021P:1,P:4'
seed call_params add_commas '\007,,,,'
seed call_params remove_valid '\0221,2,4\n'
seed call_params remove_bad '\010x'
seed call_params remove_out_of_range '\0105'
seed call_params strategy_1 '\0111'
seed call_params strategy_3 '\0113\n'
seed call_params strategy_3_observed '\0353'
seed call_params strategy_2 '\0112'
seed call_params strategy_abc '\011abc'
seed call_params strategy_two '\0111,3'
seed call_params add_65_params "\\007$(printf 'F:1,%.0s' $(seq 65))"
seed call_params add_64_params "\\007$(printf 'P:2,%.0s' $(seq 64))"

# Binary model files: counts C and T, then C a-priori values and C x T entries.
seed binary_model two_by_three '\002\000\003\000\020\047\210\023\350\003\020\047\020\047\020\047\210\023\020\047'
seed binary_model max_value '\001\000\001\000\377\377\377\377'
seed binary_model line_end_bytes '\001\000\002\000\015\012\032\000\012\015'
seed binary_model truncated '\002\000\002\000\020\047'
seed binary_model over_capacity '\145\000\001\000'
seed binary_model empty_model '\000\000\000\000'
seed binary_model short_header '\001'

# Binary evidence files for the 3-component, 4-test model: C, T, R, then R
# rows of C component and T test symbols.
seed binary_evidence two_rows '\003\000\004\000\002\000---FP-F--P\000\r\n-'
seed binary_evidence no_rows '\003\000\004\000\000\000'
seed binary_evidence other_model '\004\000\004\000\001\000---------'
seed binary_evidence truncated '\003\000\004\000\003\000---FPFF'
seed binary_evidence too_many_rows '\003\000\004\000\365\001'
seed binary_evidence short_header '\003\000\004'
