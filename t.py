import subprocess,statistics,random,os
vs=[d for d in os.listdir('.') if d.startswith('v_')]
res={}
for r in range(9):
    random.shuffle(vs)
    for v in vs:
        p=subprocess.run(['perf','stat','-x,','-e','task-clock','rustc','--edition','2021','--crate-type','bin','-C','debuginfo=0','--cap-lints','allow','-o',f'/tmp/p30/bs/{v}.bin',f'{v}/build.rs'],stderr=subprocess.PIPE,text=True,check=True)
        res.setdefault(v,[]).append(float([l for l in p.stderr.splitlines() if 'task-clock' in l][0].split(',')[0]))
for v in sorted(res): print(v, round(statistics.median(res[v])))
