# Writes the six dummy FPGA images of each model: a first line the simulated analyzer reads
# ("ORVANE-SIM-FPGA <model> <digit>"), then filler lines, so that every image has a few
# kilobytes of content of its own.
string(REPLACE "," ";" models "${MODELS}")
foreach(model IN LISTS models)
  file(MAKE_DIRECTORY "${OUT}/${model}")
  foreach(digit RANGE 0 5)
    set(text "ORVANE-SIM-FPGA ${model} ${digit}\n")
    foreach(line RANGE 1 64)
      string(SHA256 hash "${model}/${digit}/${line}")
      string(APPEND text "${hash}\n")
    endforeach()
    file(WRITE "${OUT}/${model}/${model}_${digit}.DLL" "${text}")
  endforeach()
endforeach()
