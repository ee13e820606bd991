// System-call stubs of the loader: number in x8, arguments in x0-x7.
#include <ldelf.h>

.macro ldelf_syscall name, num
	.section .text.\name, "ax", %progbits
	.global \name
	.type \name, %function
	.balign 4
\name:
	mov	x8, #\num
	svc	#0
	ret
	.size \name, . - \name
.endm

ldelf_syscall _ldelf_return, LDELF_RETURN
ldelf_syscall _ldelf_log, LDELF_LOG
ldelf_syscall _ldelf_panic, LDELF_PANIC
ldelf_syscall _ldelf_map_zi, LDELF_MAP_ZI
ldelf_syscall _ldelf_unmap, LDELF_UNMAP
ldelf_syscall _ldelf_open_bin, LDELF_OPEN_BIN
ldelf_syscall _ldelf_close_bin, LDELF_CLOSE_BIN
ldelf_syscall _ldelf_map_bin, LDELF_MAP_BIN
ldelf_syscall _ldelf_cp_from_bin, LDELF_CP_FROM_BIN
ldelf_syscall _ldelf_set_prot, LDELF_SET_PROT
ldelf_syscall _ldelf_remap, LDELF_REMAP
ldelf_syscall _ldelf_gen_rnd_num, LDELF_GEN_RND_NUM
