# Marks a Windows program file "run from swap" when started from removable
# media or the network (IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and
# IMAGE_FILE_NET_RUN_FROM_SWAP in its COFF header): the system loads the
# whole image into memory first, so that disk 1 can be taken out while the
# program started from it runs. cmake -DPROGRAM=file -P PeSwapRun.cmake
file(READ ${PROGRAM} header LIMIT 1024 HEX)
string(SUBSTRING "${header}" 120 8 lfanew)  # e_lfanew at 0x3C, little-endian
set(offset 0)
foreach(i 3 2 1 0)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${lfanew}" ${at} 2 byte)
  math(EXPR offset "${offset} * 256 + 0x${byte}")
endforeach()
math(EXPR pe "${offset} * 2")
string(SUBSTRING "${header}" ${pe} 8 signature)
if(NOT signature STREQUAL "50450000")
  message(FATAL_ERROR "${PROGRAM}: no PE header")
endif()
# Characteristics: 22 bytes into the PE header; their high byte takes the flags.
math(EXPR high "${offset} + 23")
math(EXPR at "${high} * 2")
string(SUBSTRING "${header}" ${at} 2 byte)
math(EXPR flagged "0x${byte} | 0x0C")
# printf takes the byte in octal.
math(EXPR o1 "${flagged} / 64")
math(EXPR o2 "(${flagged} / 8) % 8")
math(EXPR o3 "${flagged} % 8")
execute_process(
  COMMAND sh -c "printf '\\${o1}${o2}${o3}' | dd of='${PROGRAM}' bs=1 seek=${high} count=1 conv=notrunc status=none"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${PROGRAM}: the flags could not be written")
endif()
