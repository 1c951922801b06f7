# Deletes the hwbinder headers that hidl-gen -L c++-headers always writes.
file(GLOB_RECURSE hw_headers
    ${DIR}/*/Bs*.h ${DIR}/*/BpHw*.h ${DIR}/*/BnHw*.h ${DIR}/*/IHw*.h ${DIR}/*/hwtypes.h)
if(hw_headers)
    file(REMOVE ${hw_headers})
endif()
