// System-call stubs of the loader.
#include <ldelf.h>
#include <syscall_stub_aarch64.h>

syscall_stub_aarch64 _ldelf_return, LDELF_RETURN
syscall_stub_aarch64 _ldelf_log, LDELF_LOG
syscall_stub_aarch64 _ldelf_panic, LDELF_PANIC
syscall_stub_aarch64 _ldelf_map_zi, LDELF_MAP_ZI
syscall_stub_aarch64 _ldelf_unmap, LDELF_UNMAP
syscall_stub_aarch64 _ldelf_open_bin, LDELF_OPEN_BIN
syscall_stub_aarch64 _ldelf_close_bin, LDELF_CLOSE_BIN
syscall_stub_aarch64 _ldelf_map_bin, LDELF_MAP_BIN
syscall_stub_aarch64 _ldelf_cp_from_bin, LDELF_CP_FROM_BIN
syscall_stub_aarch64 _ldelf_set_prot, LDELF_SET_PROT
syscall_stub_aarch64 _ldelf_remap, LDELF_REMAP
syscall_stub_aarch64 _ldelf_gen_rnd_num, LDELF_GEN_RND_NUM
